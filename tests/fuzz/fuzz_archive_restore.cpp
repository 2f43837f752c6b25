// Restores random archive images into a real folder. The first byte picks
// the start offset (low four bits) and whether existing files are kept (bit
// 4, every other entry then passed over). Each Begin that succeeded must end
// in exactly one Commit or Abort before the next.
//
// The entry names are judged by the file system, not by the name rule: the
// sink creates each file where Windows would put it ("\" and "/" separate, a
// leading separator is the drive's root, "X:" a drive of its own, trailing
// dots and blanks of a component are dropped) under the folder "target" of
// a jail, a folder that every path is resolved inside of as if it were the
// root (so ".." never climbs out of it). After each restore the jail holds
// nothing but "target".
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/archive/ArchiveFormat.h"
#include "core/archive/ArchiveStreams.h"

namespace {

int RemoveOne(const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }
void RemoveTree(const std::string& path) { ::nftw(path.c_str(), RemoveOne, 16, FTW_DEPTH | FTW_PHYS); }

// Removes what a folder holds, keeping the folder.
void EmptyFolder(const std::string& path) {
  DIR* listing = ::opendir(path.c_str());
  if (listing == nullptr) return;
  while (const dirent* entry = ::readdir(listing)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
      RemoveTree(path + "/" + entry->d_name);
  }
  ::closedir(listing);
}

// The jail: a folder of the process under the temporary folder, removed at
// exit (a crash leaves it to be looked at), and a descriptor of it.
struct Jail {
  std::string root;
  int folder = -1;
  Jail() {
    const char* temp = std::getenv("TMPDIR");
    root = std::string(temp != nullptr && *temp != '\0' ? temp : "/tmp") + "/fuzz-archive-restore-" +
           std::to_string(::getpid());
    RemoveTree(root);
    ::mkdir(root.c_str(), 0700);
    ::mkdir((root + "/target").c_str(), 0700);
    folder = ::open(root.c_str(), O_RDONLY | O_DIRECTORY);
    if (folder < 0) std::abort();
    // A kernel without openat2 would fail every Begin, and the target would
    // check nothing: refuse to run at all.
    open_how how{};
    how.flags = O_PATH | O_DIRECTORY;
    how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS;
    const long probe = ::syscall(SYS_openat2, folder, "target", &how, sizeof how);
    if (probe < 0) std::abort();
    ::close(static_cast<int>(probe));
  }
  ~Jail() { RemoveTree(root); }
};

const Jail& TheJail() {
  static const Jail jail;
  return jail;
}

// Opens path (relative to the jail) resolved inside the jail, links refused.
int OpenInJail(const Jail& jail, const std::string& path, std::uint64_t flags) {
  open_how how{};
  how.flags = flags;
  how.mode = (flags & O_CREAT) != 0 ? 0600 : 0;
  how.resolve = RESOLVE_IN_ROOT | RESOLVE_NO_SYMLINKS;
  return static_cast<int>(::syscall(SYS_openat2, jail.folder, path.empty() ? "." : path.c_str(), &how, sizeof how));
}

// Where Windows would put path restored into "target": the path as it
// stands, never the outcome of a check of its own.
std::string WindowsPlace(const std::string& path) {
  std::string place = "target";
  std::size_t begin = 0;
  if (path.size() >= 2 && path[1] == ':') {
    place = "drive-" + std::to_string(static_cast<unsigned char>(path[0]));
    begin = 2;
  }
  if (begin < path.size() && (path[begin] == '\\' || path[begin] == '/')) place.clear();
  while (begin <= path.size()) {
    std::size_t end = path.find_first_of("\\/", begin);
    if (end == std::string::npos) end = path.size();
    std::string component = path.substr(begin, end - begin);
    if (component != "..")
      while (!component.empty() && (component.back() == '.' || component.back() == ' '))
        component.pop_back();
    if (!component.empty()) place += (place.empty() ? "" : "/") + component;
    begin = end + 1;
  }
  return place;
}

class FolderSink final : public core::RestoreSink {
 public:
  FolderSink(const Jail& jail, bool keepSome) : jail_(jail), keepSome_(keepSome) {}
  ~FolderSink() override {
    if (open_) std::abort();
  }
  std::size_t BaseLength() const override { return 40; }
  bool Wants(const std::string&) override { return !keepSome_ || (++asked_ % 2) == 0; }
  bool Begin(const std::string& path) override {
    if (open_) std::abort();
    written_ = 0;
    if (path.size() % 7 == 3) return false;  // now and then a file cannot be created
    touched_ = true;
    file_ = WindowsPlace(path);
    // Its folders, as the restore makes them, one level at a time.
    for (std::size_t slash = file_.find('/'); slash != std::string::npos; slash = file_.find('/', slash + 1)) {
      const std::size_t parentEnd = slash == 0 ? std::string::npos : file_.rfind('/', slash - 1);
      const std::string parent = parentEnd == std::string::npos ? "" : file_.substr(0, parentEnd);
      const std::size_t from = parentEnd == std::string::npos ? 0 : parentEnd + 1;
      const int folder = OpenInJail(jail_, parent, O_PATH | O_DIRECTORY);
      if (folder < 0) break;
      ::mkdirat(folder, file_.substr(from, slash - from).c_str(), 0700);
      ::close(folder);
    }
    const int descriptor = OpenInJail(jail_, file_, O_WRONLY | O_CREAT | O_TRUNC);
    open_ = descriptor >= 0;
    if (open_) ::close(descriptor);
    return open_;
  }
  bool Write(const std::uint8_t*, std::size_t size) override {
    if (!open_) std::abort();
    written_ += size;
    if (written_ > core::kMaxEntryBytes) std::abort();
    return true;
  }
  bool Commit() override { return Close(); }
  void Abort() override { Close(); }
  bool touched() const { return touched_; }

 private:
  bool Close() {
    if (!open_) std::abort();
    open_ = false;
    return true;
  }
  const Jail& jail_;
  bool keepSome_;
  bool open_ = false;
  bool touched_ = false;  // folders or files may have been made
  int asked_ = 0;
  std::uint64_t written_ = 0;
  std::string file_;
};

// Anything in the jail beside "target" was put there by a name that left it.
void CheckNothingOutside(const Jail& jail) {
  DIR* listing = ::fdopendir(::dup(jail.folder));
  if (listing == nullptr) std::abort();
  ::rewinddir(listing);
  while (const dirent* entry = ::readdir(listing)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && std::strcmp(name, "target") != 0) std::abort();
  }
  ::closedir(listing);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const Jail& jail = TheJail();
  FolderSink sink(jail, (data[0] & 0x10) != 0);
  core::MemoryArchiveInput input(data + 1, size - 1);
  core::RestoreEntries(input, data[0] & 0x0F, sink);
  CheckNothingOutside(jail);
  if (sink.touched()) EmptyFolder(jail.root + "/target");
  return 0;
}
