// Folder, file and handle helpers on the Win32 file system. Paths are 8-bit
// texts with "\" as separator; every routine reports failure by its result.
#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/platform/Handles.h"

namespace core {

bool DirectoryExists(const std::string& path);

// True when the folder exists afterwards; creates missing parents as needed.
bool ForceDirectory(const std::string& path);

// Creates the folder and every missing parent; failures are silent.
void CreateDirectoryChain(const std::string& path);

// Deletes the entries of folder that match mask ("" = "*.*"), sub-folders
// too when recurse is set, then the folder itself; true when the folder is
// gone at the end. Links (reparse points) are removed, never followed.
// Refuses drive and share roots and paths with "." or ".." parts.
bool DeleteDirectory(const std::string& folder, const std::string& mask, bool recurse);

// The guard of DeleteDirectory: false for drive roots ("C:\", "C:"), share
// roots ("\\server\share\"), device paths ("\\?\", "\\.\") and paths
// with "." or ".." parts.
bool IsDeletableFolder(const std::string& folder);

enum class FileReadResult { Read, Missing, Unreadable };

// Reads up to maxBytes from byte offset on into out (emptied first). Missing:
// the file or its folder does not exist. Unreadable: it exists but could not
// be opened or read (locked by another process, no access, a folder). Opens
// with every sharing mode, so a writer replacing the file is never blocked.
FileReadResult ReadFileBytes(const std::string& fileName, std::uint64_t offset, std::size_t maxBytes, std::string& out);

// The same into caller memory: up to size bytes from byte offset on into
// data, their count in got (the rest of data stays as it was).
FileReadResult ReadFileInto(const std::string& fileName, std::uint64_t offset, std::uint8_t* data, std::size_t size,
                            std::size_t& got);

// Empties out, then reads the whole file into it; true when it was read.
// With deleteAfter the file is deleted afterwards, read or not.
bool ReadFileToString(const std::string& fileName, bool deleteAfter, std::string& out);

// Size in bytes, 0 when the file is missing. The name is taken literally:
// "*" and "?" are not wildcards.
std::int64_t GetFileSizeByName(const std::string& fileName);

// Last-write time as a local DOS date-time (date in the high word), 0 when missing.
std::uint32_t GetFileStamp(const std::string& fileName);

// The full last-write time and the size of a file, the version a record
// cache compares: a rewrite within the same two seconds still shows. Both 0
// when the file is missing.
struct FileVersion {
  std::uint64_t writeTime = 0;
  std::uint64_t size = 0;
  bool operator==(const FileVersion&) const = default;
};
FileVersion GetFileTimeSize(const std::string& fileName);

// Sets the last-write time from a local DOS date-time; creation and
// last-access times stay. False when the file cannot be opened or the stamp
// is no valid date.
bool SetFileDate(const std::string& fileName, std::uint32_t dosDateTime);

// True when the name exists and is not a folder.
bool FileExists(const std::string& fileName);

// Deletes the file only when its full path lies inside folder (after "..",
// "." and short names are resolved); false otherwise or when it failed.
bool DeleteFileInside(const std::string& fileName, const std::string& folder);

// Files found missing, remembered from one configuration load to the next.
// Under Wine a file that is not there costs a read of its whole folder (its
// look-ups ignore case), and a configuration folder holds a folder per
// domain: the optional files a load looks for were most of its time. While a
// MissingFileMemo lives on a thread, ReadFileBytes and FileExists there
// answer "missing" without a look for a file found missing before, as long
// as its folder's last-write and creation times are what they were then: an
// entry added to, removed from or renamed in a folder changes its last-write
// time. A folder is remembered only when its last change was at least a few
// seconds old as the memo began (a change after it cannot carry the same
// time) and only on file systems that keep those times (NTFS, ReFS). One
// memo is in force at a time in the process; another, on any thread,
// changes nothing.
class MissingFileMemo {
 public:
  // A folder's times as one look saw them.
  struct FolderStamp {
    bool present = false;
    bool missing = false;  // surely not there (not merely unreadable)
    std::uint64_t written = 0;
    std::uint64_t created = 0;
    bool operator==(const FolderStamp&) const = default;
  };

  MissingFileMemo();
  ~MissingFileMemo();
  MissingFileMemo(const MissingFileMemo&) = delete;
  MissingFileMemo& operator=(const MissingFileMemo&) = delete;

  // Whether fileName is missing for sure: its folder is, or it was found
  // missing before and its folder is unchanged.
  static bool SaysMissing(const std::string& fileName);
  // Notes a look that found fileName missing (its folder there).
  static void NoteMissing(const std::string& fileName);

 private:
  FolderStamp StampOf(const std::string& folder);

  bool active_ = false;  // the memo in force (one at a time in the process)
  std::uint64_t began_ = 0;
  // Each folder's times, looked at once while the memo lives.
  std::vector<std::pair<std::string, FolderStamp>> stamps_;
};

// Writes a whole file through a temporary file in the same folder and an
// atomic replace; the old file is untouched on any failure. When a reader
// holds the file without delete sharing, the file is rewritten in place.
bool WriteFileAtomic(const std::string& fileName, const void* data, std::size_t size);

}  // namespace core
