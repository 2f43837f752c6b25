#include "core/antispam/SpamIndex.h"

#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/config/ConfigStore.h"
#include "core/mime/MessageBody.h"
#include "core/mime/MessageFiles.h"
#include "core/mime/MessageHeaders.h"
#include "core/platform/Files.h"
#include "core/platform/Handles.h"
#include "core/platform/TextConversion.h"
#include "core/util/Numbers.h"
#include "core/util/Text.h"

namespace core {
namespace {

constexpr std::string_view StatusHeader = "X-AntiSpam-Status: ";
constexpr DWORD KeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;

std::atomic<unsigned> g_tempCounter{0};
std::atomic<int> g_failStep{0};
std::atomic<int> g_stepsTaken{0};

// False for the write step the test seam asked to fail, as a full disk would.
bool WriteStep() { return g_failStep.load() == 0 || g_stepsTaken.fetch_add(1) + 1 != g_failStep.load(); }

class StepSink final : public ByteSink {
 public:
  explicit StepSink(ByteSink& out) : out_(out) {}
  bool Write(std::string_view bytes) override { return WriteStep() && out_.Write(bytes); }

 private:
  ByteSink& out_;
};

bool IsStoredFile(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && LowerCase(std::string_view(name).substr(dot)) == ".imap";
}

bool IsMessageName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return false;
  const std::string extension = LowerCase(std::string_view(name).substr(dot));
  return extension == ".tmp" || extension == ".imap";
}

// A leftover of an earlier run, killed before it could rename or remove its
// temporary: "~ix...~ix", and "NAME.tmp.~ix..." of earlier versions.
bool IsLeftover(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && SameText(std::string_view(name).substr(dot, 4), ".~ix");
}

struct FolderListing {
  std::vector<std::string> messages, leftovers;
};

// The names first: the rewrite adds and removes directory entries, which a
// listing in progress could see or miss.
FolderListing ListMessages(const std::string& folder) {
  FolderListing names;
  WIN32_FIND_DATAA found;
  UniqueFindHandle listing(::FindFirstFileA((folder + "*.*").c_str(), &found));
  if (!listing) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (IsMessageName(found.cFileName)) names.messages.emplace_back(found.cFileName);
    if (IsLeftover(found.cFileName)) names.leftovers.emplace_back(found.cFileName);
  } while (::FindNextFileA(listing.get(), &found));
  return names;
}

bool WholeNumber(const std::string& text, std::int32_t& value) {
  std::size_t i = text.empty() || (text[0] != '-' && text[0] != '+') ? 0 : 1;
  if (i >= text.size() || text.size() - i > 9) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  value = TextToInt(text);
  return true;
}

struct HeaderFacts {
  bool opened = false;
  bool endsWithEmptyLine = false;
  std::string status;
};

// One pass over the header block, however long: the status (as
// ReadHeaderValue unfolds it) and whether an empty line ends the block.
HeaderFacts ReadFacts(const std::string& file, bool stored) {
  HeaderFacts facts;
  FileSource source;
  if (!source.Open(file)) return facts;
  facts.opened = true;
  try {
    LineReader lines(source);
    if (stored) lines.SkipBytes(StoredFileHeaderBytes);
    const std::string key = Trim(StatusHeader);
    std::string line, value;
    bool found = false, inStatus = false;
    while (lines.ReadHeaderLine(line)) {
      if (inStatus && !line.empty() && (line[0] == ' ' || line[0] == '\t')) {
        AppendToHeader(value, line);
        continue;
      }
      inStatus = false;
      if (line.empty()) {
        facts.endsWithEmptyLine = true;
        break;
      }
      if (!found && line.size() >= key.size() && SameText(std::string_view(line).substr(0, key.size()), key)) {
        found = inStatus = true;
        value = line.substr(key.size());
      }
    }
    facts.status = Trim(value);
    if (lines.Failed()) facts.opened = false;
  } catch (const std::bad_alloc&) {
    facts.opened = false;
  }
  return facts;
}

// Read straight from an open handle (not owned).
class HandleSource final : public ByteSource {
 public:
  HandleSource(HANDLE file, std::uint64_t size) : file_(file), size_(size) {}
  std::size_t Read(char* buffer, std::size_t size) override {
    DWORD got = 0;
    if (failed_ ||
        !::ReadFile(file_, buffer, size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size), &got, nullptr)) {
      failed_ = true;
      return 0;
    }
    return got;
  }
  bool Failed() const override { return failed_; }
  std::uint64_t SizeHint() const override { return size_; }

 private:
  HANDLE file_;
  std::uint64_t size_;
  bool failed_ = false;
};

class TeeSink final : public ByteSink {
 public:
  TeeSink(ByteSink& first, ByteSink& second) : first_(first), second_(second) {}
  bool Write(std::string_view bytes) override { return first_.Write(bytes) && second_.Write(bytes); }

 private:
  ByteSink& first_;
  ByteSink& second_;
};

void RemoveLeftovers(const std::string& folder, const std::vector<std::string>& names) {
  // One in use by a run going on now is held open without delete sharing and stays.
  for (const std::string& name : names)
    ::DeleteFileA((folder + name).c_str());
}

void RemoveLeftovers(const std::string& folder) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  UniqueFindHandle listing(::FindFirstFileA((folder + "~ix*").c_str(), &found));
  if (!listing) return;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 && IsLeftover(found.cFileName))
      names.emplace_back(found.cFileName);
  } while (::FindNextFileA(listing.get(), &found));
  listing.reset();
  RemoveLeftovers(folder, names);
}

// A temporary in a folder, held open with read sharing only, so no other
// run's clean-up can remove it meanwhile; removed through its handle, under
// whichever name it has by then, unless kept. Its name holds neither ".tmp"
// nor ".imap" (short names included), so no listing of messages or of
// mailbox sizes takes it for one.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (!file_ || kept_) return;
    FILE_DISPOSITION_INFO remove{TRUE};
    const bool marked = ::SetFileInformationByHandle(file_.get(), FileDispositionInfo, &remove, sizeof remove);
    file_.reset();
    if (!marked && !renamed_) ::DeleteFileA(name_.c_str());
  }

  bool Create(const std::string& folder) {
    char unique[48];
    std::snprintf(unique, sizeof unique, "~ix%lx_%x.~ix", static_cast<unsigned long>(::GetCurrentProcessId()),
                  g_tempCounter.fetch_add(1));
    name_ = folder + unique;
    if (!WriteStep()) return false;
    file_.reset(::CreateFileA(name_.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr,
                              CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return file_.valid();
  }
  HANDLE get() const { return file_.get(); }

  // Flushed, with the message's exact time and attributes, set on the open
  // handle: no second open, no rounding.
  bool Finish(const FILETIME& written, DWORD attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = (attributes & KeptAttributes) != 0 ? attributes & KeptAttributes : FILE_ATTRIBUTE_NORMAL;
    return WriteStep() && ::FlushFileBuffers(file_.get()) && WriteStep() &&
           ::SetFileTime(file_.get(), nullptr, nullptr, &written) && WriteStep() &&
           ::SetFileInformationByHandle(file_.get(), FileBasicInfo, &basic, sizeof basic);
  }

  // One rename over target (a UTF-16 path), which fails while anybody holds
  // the target open.
  bool RenameOver(const std::wstring& target) {
    // The name runs on past the structure, ended by a NUL.
    std::vector<char> buffer(sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t), 0);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    if (rename == nullptr) return false;
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    renamed_ = WriteStep() &&
               ::SetFileInformationByHandle(file_.get(), FileRenameInfo, rename, static_cast<DWORD>(buffer.size()));
    return renamed_;
  }
  void Keep() { kept_ = true; }

 private:
  UniqueHandle file_;
  std::string name_;
  bool renamed_ = false;
  bool kept_ = false;
};

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) {
  return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
         a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh && a.nFileSizeLow == b.nFileSizeLow &&
         ::CompareFileTime(&a.ftLastWriteTime, &b.ftLastWriteTime) == 0;
}

// The message is still there, the same file with the same size and time as
// when it was read: not deleted meanwhile (a deletion asked for while it was
// held takes effect when it was closed) and not written.
bool Unchanged(const std::string& file, const BY_HANDLE_FILE_INFORMATION& read) {
  UniqueHandle now(::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return now && ::GetFileInformationByHandle(now.get(), &info) && SameFile(info, read);
}

// The message rewritten with its status into a temporary beside it and into
// one in the index folder at once. The index copy is renamed into place
// first, then the message replaced in one rename, so a run killed at any
// moment leaves a message as it was or marked, and a marked message always
// has its whole copy (a message left as it was is simply done again by the
// next run).
bool Rewrite(const std::string& folder, const std::string& name, bool stored, bool isSpam,
             const std::string& indexFolder) {
  const std::string file = folder + name;
  std::wstring target, copyTarget;
  if (!AnsiToWideExact(file, target) || !AnsiToWideExact(indexFolder + name, copyTarget)) return false;

  // Held without write sharing while it is read, so a writer is refused
  // rather than undone; a deletion is let through and noticed before the
  // replace.
  UniqueHandle original(::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  BY_HANDLE_FILE_INFORMATION read{};
  if (!original || !::GetFileInformationByHandle(original.get(), &read) ||
      (read.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
    return false;

  Temporary message, copy;
  if (!message.Create(folder) || !copy.Create(indexFolder)) return false;
  bool ok = false;
  try {
    HandleSource source(original.get(), static_cast<std::uint64_t>(read.nFileSizeHigh) << 32 | read.nFileSizeLow);
    FileSink messageFile(message.get()), copyFile(copy.get());
    StepSink messageSink(messageFile), copySink(copyFile);
    TeeSink sink(messageSink, copySink);
    std::string prefix;
    if (stored) {
      // The 26 bytes in front of the text go across as they are.
      prefix.resize(StoredFileHeaderBytes);
      std::size_t got = 0;
      while (got < prefix.size()) {
        const std::size_t more = source.Read(prefix.data() + got, prefix.size() - got);
        if (more == 0) break;
        got += more;
      }
      if (got != prefix.size()) return false;
    }
    LineReader reader(source);
    ok = (!stored || sink.Write(prefix)) && ReplaceHeaderLines(reader, sink, StatusHeader, isSpam ? "1" : "0", true);
    ok = ok && !reader.Failed();
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  ok = ok && message.Finish(read.ftLastWriteTime, read.dwFileAttributes) &&
       copy.Finish(read.ftLastWriteTime, read.dwFileAttributes);
  original.reset();
  if (!ok || !copy.RenameOver(copyTarget)) return false;
  // Checked last, just before the one rename: the window left is that of
  // the rename itself. A message deleted or changed meanwhile is left as the
  // other process left it, and the copy of a marking that did not happen
  // goes again. (Not ReplaceFileA: under Wine it first moves the message
  // aside to an "rf*.tmp" name, a gap in which a kill loses it.)
  if (!Unchanged(file, read) || !message.RenameOver(target)) return false;
  message.Keep();
  copy.Keep();
  return true;
}

}  // namespace

void FailSpamIndexWriteStep(int step) {
  g_stepsTaken.store(0);
  g_failStep.store(step);
}

std::string SpamIndexFolder() { return ConfigFolder() + "..\\Spam\\Index\\"; }

int IndexSpamFolder(const std::string& folder, bool isSpam) {
  int marked = 0;
  const FolderListing listing = ListMessages(folder);
  if (!listing.leftovers.empty()) {
    RemoveLeftovers(folder, listing.leftovers);
    // A run leaves a temporary in an index folder only while it has one
    // beside the message.
    for (const char* sub : {"Spam\\", "Genuine\\", "Genuine-Spam\\", "Spam-Genuine\\"})
      RemoveLeftovers(SpamIndexFolder() + sub);
  }
  for (const std::string& name : listing.messages) {
    const std::string file = folder + name;
    const bool stored = IsStoredFile(name);
    const HeaderFacts facts = ReadFacts(file, stored);
    if (!facts.opened || !facts.endsWithEmptyLine) continue;
    const bool hadStatus = !facts.status.empty();
    std::int32_t status = 0;
    if (hadStatus && (!WholeNumber(facts.status, status) || status == (isSpam ? 1 : 0))) continue;
    const char* sub = hadStatus ? (isSpam ? "Genuine-Spam\\" : "Spam-Genuine\\") : (isSpam ? "Spam\\" : "Genuine\\");
    const std::string target = SpamIndexFolder() + sub;
    // No copy, no marking: the next run does the message again.
    if (!ForceDirectory(target)) continue;
    if (Rewrite(folder, name, stored, isSpam, target)) ++marked;
  }
  return marked;
}

}  // namespace core
