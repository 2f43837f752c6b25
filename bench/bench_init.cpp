// Times the library's start (Init) against reading the same two
// configuration files raw, over three installations: 1,000 domains without
// domain folders, 1,000 and 10,000 domains each with its folder holding
// "domain.cfg" and a "users.cfg" of two accounts, as every real installation
// has. The start has to unscramble and parse both files; the ratios show
// what that costs on top of the file reads themselves, what the folders add,
// and the time per domain at 10,000 against 1,000 (1.0 = linear). The
// optional files a start finds missing are not looked for again while their
// folder stays unchanged, once its last change is a few seconds old: the
// rows run on installations left alone for a while, as installations are,
// and one row changes the configuration folder before every start.

#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bench/bench_files.h"
#include "bench/harness.h"
#include "core/platform/Files.h"
#include "core/platform/LockTable.h"
#include "core/platform/System.h"
#include "include/Api.h"
#include "tests/support/records.h"

namespace {

using records::SettingsSize;
constexpr std::size_t DomainRecordSize = records::EntrySize;

std::size_t ReadWholeFile(const std::string& path, std::vector<std::uint8_t>& bytes) {
  HANDLE file =
      CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 0;
  const DWORD size = GetFileSize(file, nullptr);
  bytes.resize(size);
  DWORD got = 0;
  if (size != 0 && !ReadFile(file, bytes.data(), size, &got, nullptr)) got = 0;
  CloseHandle(file);
  return got;
}

bool WritePlain(const std::string& path, const std::string& bytes) {
  return bench::WriteAndClose(
      CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr), bytes);
}

// Adds and removes a file in the folder: its last-write time becomes now.
void Touch(const std::string& folder) {
  const std::string name = folder + "touched.tmp";
  HANDLE file = CreateFileA(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  DeleteFileA(name.c_str());
}

std::string DomainName(std::uint32_t d) { return "domain" + std::to_string(d) + ".example"; }

class Installation {
 public:
  Installation(const char* tag, std::uint32_t domains, bool folders) : domains_(domains), folders_(folders) {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    root_ = std::string(temp) + "vmbench-init-" + tag + "-" + std::to_string(GetCurrentProcessId()) + "\\";
    CreateDirectoryA(root_.c_str(), nullptr);
    CreateDirectoryA(config().c_str(), nullptr);
  }
  ~Installation() {
    // The library may leave files of its own behind (logs, saved copies).
    core::DeleteDirectory(root_, "*.*", true);
  }
  Installation(const Installation&) = delete;
  Installation& operator=(const Installation&) = delete;

  bool Write() const {
    const std::string settingsBytes = records::SettingsFile(domains_).Scrambled();
    std::string domainBytes;
    for (std::uint32_t d = 0; d < domains_; ++d)
      domainBytes += records::DomainEntry(
          DomainName(d), records::Dotted(10, static_cast<std::uint8_t>(d >> 8), static_cast<std::uint8_t>(d), 1));
    if (!core::WriteFileAtomic(settings(), settingsBytes.data(), settingsBytes.size()) ||
        !core::WriteFileAtomic(domains(), domainBytes.data(), domainBytes.size()))
      return false;
    if (!folders_) return true;
    records::Record domain(records::DomainSize);
    const std::string domainFile = domain.Scrambled();
    for (std::uint32_t d = 0; d < domains_; ++d) {
      const std::string folder = config() + DomainName(d) + "\\";
      std::string users;
      for (const char* alias : {"admin", "postmaster"})
        users += records::Scrambled(records::NewAccount{
            .aliases = alias, .mailbox = alias, .password = "secret", .path = DomainName(d) + "\\" + alias + "\\"}
                                        .Make<std::string>());
      if (!CreateDirectoryA(folder.c_str(), nullptr) || !WritePlain(folder + "domain.cfg", domainFile) ||
          !WritePlain(folder + "users.cfg", users))
        return false;
    }
    return true;
  }

  const std::string& root() const { return root_; }
  std::uint32_t count() const { return domains_; }
  std::string config() const { return root_ + "config\\"; }
  std::string settings() const { return config() + "settings.cfg"; }
  std::string domains() const { return config() + "domains.cfg"; }

 private:
  std::string root_;
  std::uint32_t domains_;
  bool folders_;
};

// Median Init and median raw read of the two files, in alternating rounds so
// that a change in the machine's load touches both alike. With touch the
// configuration folder changes before every start (outside the timing).
std::pair<long long, long long> TimeInit(const Installation& install, int rounds, bool touch = false) {
  std::vector<std::uint8_t> settingsBytes, domainBytes;
  std::vector<long long> starts, reads;
  for (int round = 0; round < rounds; ++round) {
    if (touch) Touch(install.config());
    starts.push_back(bench::MedianNanoseconds(1, [&] { return Init(install.root().c_str()) == 0 ? 1 : 0; }));
    reads.push_back(bench::MedianNanoseconds(1, [&] {
      return ReadWholeFile(install.settings(), settingsBytes) + ReadWholeFile(install.domains(), domainBytes);
    }));
  }
  const std::pair<long long, long long> medians{bench::Median(starts), bench::Median(reads)};
  if (settingsBytes.size() != SettingsSize || domainBytes.size() != install.count() * DomainRecordSize) {
    std::fprintf(stderr, "raw read came back short\n");
    std::exit(1);
  }
  return medians;
}

}  // namespace

int main() {
  constexpr int Rounds = 41;
  Installation bare("bare", 1000, false), small("1k", 1000, true), large("10k", 10000, true);
  for (const Installation* install : {&bare, &small, &large}) {
    if (!install->Write()) {
      std::fprintf(stderr, "cannot write the installation under %s\n", install->root().c_str());
      return 1;
    }
  }

  // Installations are not timed the moment they are written.
  Sleep(6000);
  core::CreateLockTable(true);
  core::InitPlatformUnit();
  for (const Installation* install : {&bare, &small, &large}) {
    if (Init(install->root().c_str()) != 0) {
      std::fprintf(stderr, "Init failed on %s\n", install->root().c_str());
      return 1;
    }
  }

  const auto [bareInit, bareRead] = TimeInit(bare, Rounds);
  bench::Report("init_1000_domains_without_folders", bareInit, bareRead);
  const auto [smallInit, smallRead] = TimeInit(small, Rounds);
  bench::Report("init_1000_domains_with_folders", smallInit, smallRead);
  const auto [changedInit, changedRead] = TimeInit(small, Rounds / 2, true);
  bench::Report("init_1000_domains_with_folders_just_changed", changedInit, changedRead);
  const auto [largeInit, largeRead] = TimeInit(large, Rounds / 2);
  bench::Report("init_10000_domains_with_folders", largeInit, largeRead);
  // Time per domain at 10,000 against 1,000 domains.
  bench::Report("init_per_domain_10000_against_1000", largeInit / 10, smallInit);
  Done();
  return 0;
}
