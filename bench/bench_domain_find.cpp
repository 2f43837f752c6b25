// DomainListFind against a hash lookup of the same names: the last entry of
// tables of 100, 1,000 and 10,000 served domains (two names in turn, so that
// the remembered last lookup does not answer) and the time per look-up at
// 10,000 against 100 (1.0 = flat); then, over the 10,000, the remembered
// last lookup and a miss that consults a 1,000-line "subdomains.dat" (every
// lookup that reaches the file asks for its time and size, so the baseline
// of the miss adds one GetFileAttributesEx of the file to each hash
// lookup). Runs under Wine.
#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>

#include "bench/bench_files.h"
#include "bench/harness.h"
#include "core/config/ConfigStore.h"
#include "core/domains/DomainTable.h"
#include "core/platform/Files.h"
#include "core/platform/LockTable.h"

namespace {

constexpr int Domains = 10000;
constexpr int Lookups = 2000;

std::string Name(int i) { return "domain" + std::to_string(i) + ".example"; }

}  // namespace

int main() {
  core::CreateLockTable(true);
  const std::string config = bench::TempBenchFolder("domains");
  core::SetConfigFolder(config);
  std::unordered_map<std::string, int> hash;

  // Two names in turn defeat the remembered pair: a look in the table each time.
  long long first = 0, firstHashed = 0;
  int served = 0;
  for (const int size : {100, 1000, Domains}) {
    for (; served < size; ++served) {
      core::DomainListAdd(Name(served));
      hash.emplace(Name(served), served);
    }
    const std::string last = Name(size - 1), other = Name(size - 2);
    const auto [scanned, hashed] = bench::AlternatingMedians(
        21,
        [&] {
          int sum = 0;
          for (int i = 0; i < Lookups; ++i)
            sum += core::DomainListFind(i % 2 == 0 ? last : other);
          return sum;
        },
        [&] {
          int sum = 0;
          for (int i = 0; i < Lookups; ++i)
            sum += hash.at(i % 2 == 0 ? last : other);
          return sum;
        });
    bench::Report(("find_last_entry_of_" + std::to_string(size)).c_str(), scanned, hashed);
    if (size == 100) {
      first = scanned;
      firstHashed = hashed;
    }
    // The sizes are timed one after the other: the time at 100 is scaled by
    // how the hash lookups' time moved in between, so that a change in the
    // machine's load does not pass for a slope.
    if (size == Domains)
      bench::Report("find_last_entry_10000_against_100", scanned, first * hashed / std::max(firstHashed, 1LL));
  }

  const std::string last = Name(Domains - 1);
  const auto [remembered, hashed] = bench::AlternatingMedians(
      21,
      [&] {
        int sum = 0;
        for (int i = 0; i < Lookups; ++i)
          sum += core::DomainListFind(last);
        return sum;
      },
      [&] {
        int sum = 0;
        for (int i = 0; i < Lookups; ++i)
          sum += hash.at(last);
        return sum;
      });
  bench::Report("find_remembered", remembered, hashed);

  std::string aliases;
  for (int i = 0; i < 1000; ++i)
    aliases += "alias" + std::to_string(i) + ".example=" + Name(i) + "\r\n";
  core::WriteFileAtomic(config + "subdomains.dat", aliases.data(), aliases.size());
  core::NoteSubdomainList();
  const std::string aliasFile = config + "subdomains.dat";
  const auto [missed, hashedMiss] = bench::AlternatingMedians(
      9,
      [&] {
        int sum = 0;
        for (int i = 0; i < 20; ++i)
          sum += core::DomainListFind("nowhere" + std::to_string(i) + ".example");
        return sum;
      },
      [&] {
        int sum = 0;
        for (int i = 0; i < 20; ++i) {
          WIN32_FILE_ATTRIBUTE_DATA data{};
          if (GetFileAttributesExA(aliasFile.c_str(), GetFileExInfoStandard, &data)) sum += 1;
          sum += hash.count("nowhere" + std::to_string(i) + ".example") != 0 ? 1 : -1;
        }
        return sum;
      });
  bench::Report("find_miss_with_subdomains", missed, hashedMiss);
  core::DeleteDirectory(config, "*.*", true);
  return 0;
}
