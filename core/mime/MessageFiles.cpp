/*
 * Opens message files through FileSource, puts a LineReader over them and hands that to the
 * portable readers and writers of core/mime, turning std::bad_alloc from them into an empty or
 * false answer. ReplaceMessageHeader copies into a temporary file created beside the target,
 * closes it and moves it over the target; on any failure the temporary is deleted and nothing is
 * answered. Reads and writes go to the system in pieces of at most 0x40000000 bytes, since
 * ReadFile and WriteFile take a DWORD count.
 */
#include "core/mime/MessageFiles.h"

#include <atomic>
#include <cstdio>
#include <new>

#include "core/mime/MessageBody.h"
#include "core/mime/MessageHeaders.h"
#include "core/mime/TransferCodecs.h"
#include "core/util/Text.h"

namespace core {

namespace {

// Shared by every call and thread in the process; with the process id it keeps the temporary names
// of concurrent copies apart.
std::atomic<unsigned> g_targetCounter{0};

std::string FullPath(const std::string& fileName) {
  char buffer[MAX_PATH * 2];
  const DWORD length = ::GetFullPathNameA(fileName.c_str(), sizeof buffer, buffer, nullptr);
  // On failure or a name too long for the buffer the name is compared as given, so two spellings
  // of one file may then not be recognised.
  if (length == 0 || length >= sizeof buffer) return fileName;
  return std::string(buffer, length);
}

}  // namespace

bool FileSource::Open(const std::string& fileName, DWORD share) {
  // Cleared first so a reopened source does not keep the read error of an earlier file.
  failed_ = false;
  if (fileName.empty()) return false;
  file_.reset(
      ::CreateFileA(fileName.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  return file_.valid();
}

bool FileSource::Open(const std::wstring& fileName) {
  failed_ = false;
  // A NUL inside the name would end it early at CreateFileW and open some other file.
  if (fileName.empty() || fileName.find(L'\0') != std::wstring::npos) return false;
  file_.reset(::CreateFileW(fileName.c_str(), GENERIC_READ, EveryShare, nullptr, OPEN_EXISTING,
                            FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  return file_.valid();
}

std::size_t FileSource::Read(char* buffer, std::size_t size) {
  if (!file_ || failed_) return 0;
  // A larger request gets a short read; LineReader and ReadBlock go on reading until 0 comes back.
  const DWORD wanted = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
  DWORD got = 0;
  if (!::ReadFile(file_.get(), buffer, wanted, &got, nullptr)) {
    failed_ = true;
    return 0;
  }
  return got;
}

bool FileSource::Rewind() {
  // Sets failed_ from the outcome, so a successful rewind also clears an earlier read error.
  failed_ = !file_ || !::SetFilePointerEx(file_.get(), LARGE_INTEGER{}, nullptr, FILE_BEGIN);
  return !failed_;
}

std::uint64_t FileSource::Size() const {
  LARGE_INTEGER size{};
  // 0 on failure reads, through SizeHint, as an unknown size.
  if (!file_ || !::GetFileSizeEx(file_.get(), &size) || size.QuadPart < 0) return 0;
  return static_cast<std::uint64_t>(size.QuadPart);
}

bool FileSink::Write(std::string_view bytes) {
  while (!bytes.empty()) {
    const DWORD wanted = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A write that reports zero bytes counts as failed, so the loop cannot spin forever.
    if (!::WriteFile(file_, bytes.data(), wanted, &written, nullptr) || written == 0) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

bool Base64EncodeFile(const std::string& fileName, std::string& text) {
  text.clear();
  FileSource source;
  if (!source.Open(fileName)) return false;
  // The file size lets Base64EncodeStream reserve the whole text at once; the sink variant needs
  // no reservation and passes 0.
  return Base64EncodeStream(source, nullptr, &text, source.Size());
}

bool Base64EncodeFile(const std::string& fileName, ByteSink& out) {
  FileSource source;
  if (!source.Open(fileName)) return false;
  return Base64EncodeStream(source, &out, nullptr, 0);
}

std::string ReadMessageHeader(const std::string& fileName, std::string_view name) {
  return CutTo(ReadHeaderValue(fileName, name), ShortTextLength);
}

std::string ReadHeaderValue(const std::string& fileName, std::string_view name) {
  FileSource source;
  if (!source.Open(fileName)) return {};
  try {
    LineReader reader(source);
    return ReadHeaderValue(reader, name);
  } catch (const std::bad_alloc&) {
    return {};
  }
}

std::string ReplaceMessageHeader(const std::string& fileName, std::string_view name, std::string_view value,
                                 const std::string& targetName, bool addIfMissing) {
  FileSource source;
  if (!source.Open(fileName)) return {};
  const std::string target = targetName.empty() ? fileName + ".tmp" : targetName;
  // Case-ignoring comparison of full paths; writing to the message itself would move the copy over
  // the file still being read.
  if (SameText(FullPath(fileName), FullPath(target))) return {};

  // Written beside the target under a name of its own, then moved over it.
  std::string tempName;
  UniqueHandle file;
  // CREATE_NEW fails on an existing name, so up to 16 names are tried, e.g. ".~1a4-0" then
  // ".~1a4-1" for process 0x1a4; any other error ends at once.
  for (int attempt = 0; attempt < 16 && !file; ++attempt) {
    char suffix[40];
    std::snprintf(suffix, sizeof suffix, ".~%lx-%x", static_cast<unsigned long>(::GetCurrentProcessId()),
                  g_targetCounter.fetch_add(1));
    tempName = target + suffix;
    file.reset(::CreateFileA(tempName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file && ::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) return {};
  }
  if (!file) return {};
  bool ok = false;
  try {
    LineReader reader(source);
    FileSink sink(file.get());
    ok = ReplaceHeaderLines(reader, sink, name, value, addIfMissing);
  } catch (const std::bad_alloc&) {
    ok = false;
  }
  // The temporary was opened with no sharing, so it must be closed before MoveFileExA can move it.
  file.reset();
  // MOVEFILE_WRITE_THROUGH makes the call return only once the move is on disk.
  if (ok) ok = ::MoveFileExA(tempName.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  if (!ok) {
    ::DeleteFileA(tempName.c_str());
    return {};
  }
  return target;
}

bool ReadMessageBody(const std::string& fileName, std::string& out, std::size_t maxLength, std::string_view wantedType,
                     std::int32_t& lineIndex, MessageForm form) {
  FileSource source;
  if (!source.Open(fileName)) return false;
  try {
    LineReader reader(source);
    return ReadMessageBody(reader, out, maxLength, wantedType, lineIndex, form);
  } catch (const std::bad_alloc&) {
    return false;  // out keeps what it held
  }
}

}  // namespace core
