#include "core/antispam/SpamIndex.h"

#include <windows.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <memory>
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
std::atomic<void (*)(const std::string&)> g_afterRead{nullptr};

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
  bool read = false;
  bool endsWithEmptyLine = false;
  std::string status;
};

// One pass over the header block of the open message, however long: the
// status (as ReadHeaderValue unfolds it) and whether an empty line ends the
// block.
HeaderFacts ReadFacts(ByteSource& source, bool stored) {
  HeaderFacts facts;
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
    facts.read = !lines.Failed();
  } catch (const std::bad_alloc&) {
    facts.read = false;
  }
  return facts;
}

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
    const std::size_t size = sizeof(FILE_RENAME_INFO) + (target.size() + 1) * sizeof(wchar_t);
    const auto buffer = std::make_unique<std::byte[]>(size);
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
    rename->ReplaceIfExists = TRUE;
    rename->FileNameLength = static_cast<DWORD>(target.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, target.c_str(), target.size() * sizeof(wchar_t));
    renamed_ =
        WriteStep() && ::SetFileInformationByHandle(file_.get(), FileRenameInfo, rename, static_cast<DWORD>(size));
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
// held takes effect when it was closed) and not written. Asked with delete
// access, so a message somebody holds open without delete sharing, which
// the rename over it would not replace, counts as changed too.
bool Unchanged(const std::string& file, const BY_HANDLE_FILE_INFORMATION& read) {
  UniqueHandle now(
      ::CreateFileA(file.c_str(), GENERIC_READ | DELETE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return now && ::GetFileInformationByHandle(now.get(), &info) && SameFile(info, read);
}

// The folders of the index copies, each made at most once a run.
class CopyFolders {
 public:
  // The folder of a message's copy, ending in "\"; empty when it cannot be
  // made.
  std::string For(bool hadStatus, bool isSpam) {
    // A message that had a status changes kind: "Spam-Genuine" is now genuine.
    static constexpr const char* Names[] = {"Genuine\\", "Spam\\", "Spam-Genuine\\", "Genuine-Spam\\"};
    const int which = (hadStatus ? 2 : 0) + (isSpam ? 1 : 0);
    if (made_[which] == 0) made_[which] = ForceDirectory(index_ + Names[which]) ? 1 : -1;
    return made_[which] > 0 ? index_ + Names[which] : std::string();
  }

 private:
  const std::string index_ = SpamIndexFolder();
  int made_[4] = {};  // 0 not tried, 1 there, -1 not made
};

// The open message from its first byte, with its status, into both
// temporaries at once.
bool WriteMarked(ByteSource& source, bool stored, bool isSpam, Temporary& message, Temporary& copy) {
  try {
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
    return (!stored || sink.Write(prefix)) &&
           ReplaceHeaderLines(reader, sink, StatusHeader, isSpam ? "1" : "0", true) && !reader.Failed();
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// One message: its status checked and, when its kind is new, the message
// rewritten with it into a temporary beside it and into one in its index
// folder at once. It is read through one handle that refuses writers (and
// lets deleters through) from the status check to the end of the rewrite,
// so what is written is what was checked. After the check that the message
// is unchanged the index copy is renamed into place first, then the message
// replaced in one rename, so a run killed at any moment leaves a message as
// it was or marked, and a marked message always has its whole copy (a
// message left as it was is simply done again by the next run).
bool IndexMessage(const std::string& folder, const std::string& name, bool isSpam, CopyFolders& copies) {
  const std::string file = folder + name;
  const bool stored = IsStoredFile(name);
  Temporary message, copy;
  std::wstring target, copyTarget;
  BY_HANDLE_FILE_INFORMATION read{};
  {
    FileSource source;
    if (!source.Open(file, FILE_SHARE_READ | FILE_SHARE_DELETE)) return false;
    const HeaderFacts facts = ReadFacts(source, stored);
    if (!facts.read || !facts.endsWithEmptyLine) return false;
    const bool hadStatus = !facts.status.empty();
    std::int32_t status = 0;
    if (hadStatus && (!WholeNumber(facts.status, status) || status == (isSpam ? 1 : 0))) return false;
    // Asked only of a message to rewrite: under Wine the volume's serial
    // number costs more than reading a header block. No writer came between.
    if (!::GetFileInformationByHandle(source.handle(), &read) || (read.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0)
      return false;
    // No copy, no marking: the next run does the message again.
    const std::string copyFolder = copies.For(hadStatus, isSpam);
    if (copyFolder.empty() || !AnsiToWideExact(file, target) || !AnsiToWideExact(copyFolder + name, copyTarget) ||
        !source.Rewind() || !message.Create(folder) || !copy.Create(copyFolder))
      return false;
    const bool written = WriteMarked(source, stored, isSpam, message, copy);
    if (void (*hook)(const std::string&) = g_afterRead.load()) hook(file);
    if (!written || !message.Finish(read.ftLastWriteTime, read.dwFileAttributes) ||
        !copy.Finish(read.ftLastWriteTime, read.dwFileAttributes))
      return false;
  }
  // Checked after the message was closed and before either rename: the
  // window left is that of the two renames. A message deleted or changed
  // meanwhile is left as the other process left it, and an older copy of the
  // same name stays. (Not ReplaceFileA: under Wine it first moves the message
  // aside to an "rf*.tmp" name, a gap in which a kill loses it.)
  if (!Unchanged(file, read) || !copy.RenameOver(copyTarget) || !message.RenameOver(target)) return false;
  message.Keep();
  copy.Keep();
  return true;
}

}  // namespace

void FailSpamIndexWriteStep(int step) {
  g_stepsTaken.store(0);
  g_failStep.store(step);
}

void SetSpamIndexReadHook(void (*hook)(const std::string& file)) { g_afterRead.store(hook); }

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
  CopyFolders copies;
  for (const std::string& name : listing.messages)
    if (IndexMessage(folder, name, isSpam, copies)) ++marked;
  return marked;
}

}  // namespace core
