#include "core/startup/ConfigLoad.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/accounts/AccountCache.h"
#include "core/accounts/RecordCaches.h"
#include "core/antispam/AntiSpamSettings.h"
#include "core/config/ConfigStore.h"
#include "core/db/DbLibrary.h"
#include "core/domains/AddressChecks.h"
#include "core/domains/DomainBindings.h"
#include "core/domains/DomainTable.h"
#include "core/platform/Files.h"
#include "core/platform/Handles.h"
#include "core/platform/LockTable.h"
#include "tests/support/db_standin/StandinControl.h"
#include "tests/support/installation.h"

namespace {

using namespace core;

using namespace records;
using namespace records::settings;
using testinst::ReadAll;
using testinst::WriteAll;

// Builds one "domains.cfg" entry for name through DomainEntry; the four bytes form its dotted
// address and default to all zero.
std::string Entry(const std::string& name, std::uint8_t a = 0, std::uint8_t b = 0, std::uint8_t c = 0,
                  std::uint8_t d = 0) {
  return DomainEntry(name, Dotted(a, b, c, d));
}

// These read the live settings record at offset o: one byte, a 2- or 4-byte value through UAt, or
// the text stored there.
std::uint8_t At(std::size_t o) { return Settings()[o]; }
std::uint32_t U16At(std::size_t o) { return UAt(Settings().data(), o, 2); }
std::uint32_t U32At(std::size_t o) { return UAt(Settings().data(), o, 4); }
std::string TextAt(std::size_t o) { return records::TextAt(Settings().data(), o); }

// Each test gets a fresh installation folder with its "config\" folder.
class ConfigLoadTest : public ::testing::Test {
 protected:
  // The lock table is created once for the whole suite, before any test's load runs.
  static void SetUpTestSuite() { CreateLockTable(true); }

  // Writes the record scrambled and cut to length bytes; a length under SettingsSize gives the
  // short file the first test needs.
  void settings(const Record& r, std::size_t length = SettingsSize) const {
    WriteAll(config + "settings.cfg", records::Scrambled(r.bytes.substr(0, length)));
  }
  void file(const std::string& name, const std::string& text) const { WriteAll(config + name, text); }
  // What Init does: folders, path overrides, then the load.
  bool load(bool missingIsFailure = true) const { return install.Load(missingIsFailure); }

  // root and config are initialized from install, so they must stay declared after it.
  testinst::Installation install{"storetest"};
  const std::string root = install.root, config = install.config;
};

TEST_F(ConfigLoadTest, ShortFileKeepsTheTailOfTheImageAndOfThePreviousLoad) {
  // With missingIsFailure set and no file, the load reports failure but still leaves the built-in
  // image in place.
  ASSERT_FALSE(load());  // no file: the built-in image
  ASSERT_EQ(Settings(), BuiltInSettingsImage());
  SettingsFile r;
  // The 0xA5 bytes only reach disk when the full record is written; a 20000-byte file drops them.
  for (std::size_t i = 20000; i < SettingsSize; ++i)
    r.U8(i, 0xA5);
  // Only the first 20000 bytes are on disk, so every later byte must come from the built-in image.
  settings(r.Text(Id106, "short"), 20000);
  ASSERT_TRUE(load());
  EXPECT_EQ(TextAt(Id106), "short");
  for (std::size_t i = 20000; i < SettingsSize; ++i)
    ASSERT_EQ(At(i), BuiltInSettingsImage()[i]) << i;

  // A full write and load puts 0xA5 into the tail of the live record.
  settings(r);
  ASSERT_TRUE(load());
  // A second short file of the same installation keeps the tail from that previous full load, not
  // the image.
  settings(r.Text(Id106, "again"), 20000);
  ASSERT_TRUE(load());
  EXPECT_EQ(TextAt(Id106), "again");
  for (std::size_t i = 20000; i < SettingsSize; ++i)
    ASSERT_EQ(At(i), 0xA5) << i;
  // Another installation's short file never takes this one's tail.
  testinst::Installation other{"storeshort"};
  // Written without the fixture's helper because it targets the other installation's config
  // folder.
  WriteAll(other.config + "settings.cfg", r.Scrambled().substr(0, 20000));
  ASSERT_TRUE(other.Load(true));
  for (std::size_t i = 20000; i < SettingsSize; ++i)
    ASSERT_EQ(At(i), BuiltInSettingsImage()[i]) << i;
}

TEST_F(ConfigLoadTest, ClampsAndDefaultsAreLoadedAndSaved) {
  SettingsFile r;
  // Each value sits just above, at or just above its bound: 1001 over 1000 and 5242881 over
  // 5242880 become 0, while 1000 in Id102 stays. Id61 and Id50 are both set so the switch pair can
  // be checked.
  r.U32(Id101, 1001).U32(Id102, 1000).U32(Id103, 5242881).U16(Id12, 77).U8(Id61, 1).U8(Id50, 1);
  settings(r.Text(Id73, "postmaster"));
  ASSERT_TRUE(load());
  using U32s = std::vector<std::uint32_t>;
  EXPECT_EQ((U32s{U32At(Id101), U32At(Id102), U32At(Id103)}), (U32s{0, 1000, 0}));
  EXPECT_EQ(U16At(Id31), 143);  // 0 takes the default
  EXPECT_EQ(U16At(Id12), 77);   // a set value stays
  EXPECT_EQ(TextAt(Id73), "postmaster");
  EXPECT_EQ(TextAt(Id74), "Mail Delivery Subsystem");
  EXPECT_EQ(At(Id50), 0);  // the switch pair: id 61 on turns id 50 off

  ASSERT_TRUE(SaveServerConfig());  // the default is what the save writes
  Record saved(0);
  // Scrambling the file's bytes again yields the plain record, as this test relies on the scramble
  // being its own inverse.
  saved.bytes = records::Scrambled(ReadAll(config + "settings.cfg"));
  ASSERT_EQ(saved.bytes.size(), SettingsSize);
  EXPECT_EQ(saved.ReadU16(Id31), 143);

  // Each bound stays, one above it goes, at every clamped offset.
  settings(SettingsFile().U32(Id101, 1000).U32(Id102, 1001).U32(Id103, 5242880));
  ASSERT_TRUE(load());
  EXPECT_EQ((U32s{U32At(Id101), U32At(Id102), U32At(Id103)}), (U32s{1000, 0, 5242880}));
}

TEST_F(ConfigLoadTest, FoldersListsConnectionTextAndPathOverrides) {
  SettingsFile r;
  r.Text(MailFolder, "D:\\mail")
      .Text(ArchiveFolder, std::string(240, 'a'))
      .Text(Id1, " a , b ,c ")
      .Text(Id90, "x.test, y.test");
  r.Text(Id2, "a; b").Text(Id124, " a;b ");
  r.Text(BackEndConnection, "  Server=db, 1433; User Id=mail  ").Text(PrefixText, " b");
  settings(r);
  // "path.cfg" lies in the root, one folder above config. Its first three lines are empty and the
  // fourth, trimmed, joins the record's trimmed prefix text: "  MX  " and " b" give "MXb".
  file("..\\path.cfg", "\n\n\n  MX  \n");
  ASSERT_TRUE(load());
  EXPECT_EQ(TextAt(TempFolder), root + "temp\\");  // empty folders default under the root
  EXPECT_EQ(TextAt(MailFolder), "D:\\mail\\");
  EXPECT_EQ(TextAt(ArchiveFolder).size(), 240u);
  EXPECT_EQ(TextAt(Id1), "a;b;c");
  EXPECT_EQ(TextAt(Id90), "x.test;y.test");
  EXPECT_EQ(TextAt(Id2), "a;b");  // blanks go even without a ","
  EXPECT_EQ(TextAt(Id124), "a;b");
  EXPECT_EQ(TextAt(BackEndConnection), "Server=db, 1433; User Id=mail");
  EXPECT_EQ(MessageFilePrefix(), "MXb");
  EXPECT_EQ(AntiSpamFolder(), root + "Spam\\");

  settings(SettingsFile().Text(HostList, "host.test").Text(Id39, "old"));
  const std::string spam = root + "filter";
  file("..\\path.cfg", "# the first line is empty after its comment\n2\n3\n\n5\n" + spam +
                           "\n7\n8\n9\n relay.test | 192.0.2.9 \nmail.example.org\n");
  ASSERT_TRUE(load());
  // The first line is empty, so the config folder stays the installation's own.
  EXPECT_EQ(ConfigFolder(), config);
  EXPECT_EQ(TextAt(Id39), "relay.test");
  EXPECT_EQ(TextAt(HostList), "mail.example.org");
  EXPECT_EQ(OutgoingBindAddress(), "192.0.2.9");
  EXPECT_EQ(AntiSpamFolder(), spam + "\\");

  // A first line naming a folder: that folder, with a trailing "\"; a
  // relative folder lies under the root, not under the current folder.
  const std::string other = root + "elsewhere";
  CreateDirectoryA(other.c_str(), nullptr);
  WriteAll(other + "\\settings.cfg", SettingsFile().Text(HostList, "other.test").Scrambled());
  // "elsewhere" and "filter" are relative, so both resolve under the root; the lines after the
  // sixth are absent, so no relay or host override applies.
  file("..\\path.cfg", "elsewhere\n\n\n\n\nfilter\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(ConfigFolder(), other + "\\");
  EXPECT_EQ(AntiSpamFolder(), root + "filter\\");
  EXPECT_EQ(TextAt(HostList), "other.test");  // and the overrides of the earlier file are gone
  EXPECT_EQ(OutgoingBindAddress(), "");
}

TEST_F(ConfigLoadTest, LoadSaveLoadIsAFixpointAndLeavesNoTemporaryFile) {
  settings(SettingsFile(2).Text(HostList, "a.test, b.test").U32(Id101, 5000));
  file("domains.cfg", Entry("One.Test") + Entry("two.test", 192, 0, 2, 1));
  ASSERT_TRUE(load());
  ASSERT_TRUE(SaveServerConfig());
  const std::string first = ReadAll(config + "settings.cfg");
  const std::string domains = ReadAll(config + "domains.cfg");
  ASSERT_TRUE(load());
  ASSERT_TRUE(SaveServerConfig());
  EXPECT_EQ(ReadAll(config + "settings.cfg"), first);
  EXPECT_EQ(ReadAll(config + "domains.cfg"), domains);
  // The saved entry starts with a length byte, 8 for "one.test", and its name is lowercased from
  // "One.Test".
  EXPECT_EQ(domains.substr(0, 9), std::string("\x08one.test", 9));

  // Only non-directory entries count; "settings.cfg" and "domains.cfg" must be the sole files
  // after two saves.
  int files = 0;
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA((config + "*").c_str(), &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  do {
    files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
  } while (FindNextFileA(search, &found));
  FindClose(search);
  EXPECT_EQ(files, 2) << "temporary files left behind";
}

// The reader polls the length byte of Id73; "postmaster" has 10 characters, so any other value
// means a scrambled or half-written record was visible. The address is taken once, so the check
// also relies on the record staying at one address across loads.
TEST_F(ConfigLoadTest, OtherThreadsNeverSeeTheRecordScrambled) {
  settings(SettingsFile().Text(Id73, "postmaster"));
  ASSERT_TRUE(load());
  std::atomic<bool> done{false};
  std::atomic<int> wrong{0};
  std::thread reader([&] {
    const volatile std::uint8_t* length = &Settings()[Id73];
    while (!done.load()) {
      if (*length != 10) ++wrong;
    }
  });
  // Results are ignored here; the loads and saves exist only to race against the reader.
  for (int i = 0; i < 30; ++i) {
    load();
    SaveServerConfig();
  }
  done.store(true);
  reader.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ConfigLoadTest, MissingAndLockedSettingsFile) {
  settings(SettingsFile(1).Text(HostList, "kept.test"));
  file("domains.cfg", Entry("a.test"));
  ASSERT_TRUE(load());
  // Locked by another writer: the load fails and nothing overwrites the file.
  const std::string name = config + "settings.cfg";
  const std::string before = ReadAll(name);
  // Share mode 0 opens the file exclusively, so the load's own open fails while this handle lives.
  HANDLE lock = CreateFileA(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(lock, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(load());
  EXPECT_TRUE(SettingsFileUnreadable());
  EXPECT_EQ(TextAt(HostList), "kept.test");  // the same installation's record and table stay
  EXPECT_EQ(DomainListFind("a.test"), 0);
  // Another installation's locked: nothing of this one's stays (its mail
  // folder, its domains), but the built-in record and no domains.
  {
    testinst::Installation other{"storeother"};
    WriteAll(other.config + "settings.cfg", SettingsFile().Scrambled());
    HANDLE otherLock =
        CreateFileA((other.config + "settings.cfg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(otherLock, INVALID_HANDLE_VALUE);
    // Load(false) succeeds despite the lock, yet nothing of the first installation survives: find
    // returns -1.
    EXPECT_TRUE(other.Load(false));  // as the sending library loads
    EXPECT_EQ(Settings(), BuiltInSettingsImage());
    EXPECT_EQ(DomainListFind("a.test"), -1);
    CloseHandle(otherLock);
  }
  CloseHandle(lock);
  // With the lock gone the save is still refused and the file keeps its bytes; only the successful
  // load below allows a save again.
  EXPECT_FALSE(SaveServerConfig());
  EXPECT_EQ(ReadAll(name), before);
  ASSERT_TRUE(load());
  EXPECT_TRUE(SaveServerConfig());

  // Missing: a failure when asked to, and the built-in defaults.
  DeleteFileA(name.c_str());
  // A missing file still leaves the built-in record and an empty domain table; only the return
  // value follows the argument.
  EXPECT_FALSE(load(true));
  EXPECT_EQ(Settings(), BuiltInSettingsImage());
  EXPECT_EQ(core::DomainCount(), 0u);
  EXPECT_TRUE(load(false));
}

TEST_F(ConfigLoadTest, DomainTableFromBothSourcesAndCountBounds) {
  // Older installations: the list inside "settings.cfg" from byte 20,344, scrambled from key index 8.
  SettingsFile r(2);
  // The tail is padded with zeros so the file has the full record size.
  const std::string legacy =
      records::Scrambled(r.bytes.substr(0, LegacyDomains)) + records::Scrambled(Entry("OLD.test") + Entry("b.test"), 8);
  WriteAll(config + "settings.cfg", legacy + std::string(SettingsSize - legacy.size(), '\0'));
  ASSERT_TRUE(load());
  EXPECT_EQ(DomainListGetName(0), "old.test");
  EXPECT_EQ(DomainListFind("B.TEST"), 1);
  ASSERT_TRUE(SaveServerConfig());
  // The save moves both legacy entries into "domains.cfg": 192 bytes for two entries.
  EXPECT_EQ(ReadAll(config + "domains.cfg").size(), 192u);

  // A count beyond what the file holds keeps the missing entries empty.
  settings(r.U32(settings::DomainCount, 3));
  // The 50 bytes after the one full entry are too few for a second one, so entries 1 and 2 stay
  // empty.
  file("domains.cfg", Entry("a.test", 10, 0, 0, 1) + std::string(50, 'x'));
  ASSERT_TRUE(load());
  EXPECT_EQ(core::DomainCount(), 3u);
  EXPECT_EQ(DomainListGetIP(0), "10.0.0.1");
  EXPECT_EQ(DomainListGetName(2), "");

  // A damaged count is capped, not trusted for an allocation; a negative
  // one is no count at all.
  settings(r.U32(settings::DomainCount, 2000000));
  ASSERT_TRUE(load());
  EXPECT_EQ(core::DomainCount(), MaxDomainEntries);
  EXPECT_EQ(DomainListGetName(0), "a.test");
  settings(r.U32(settings::DomainCount, 0xFFFFFFFFu));
  ASSERT_TRUE(load());
  EXPECT_EQ(core::DomainCount(), 0u);
}

TEST_F(ConfigLoadTest, GlobalAndDomainBindings) {
  settings(SettingsFile(3));
  // a.test carries the all-255 marker, so its own "bind.dat" supplies its binding; b.test's
  // address serves as its binding; c.test has neither.
  file("domains.cfg", Entry("a.test", 255, 255, 255, 255) + Entry("b.test", 192, 0, 2, 8) + Entry("c.test"));
  CreateDirectoryA((config + "a.test").c_str(), nullptr);
  CreateDirectoryA((config + "c.test").c_str(), nullptr);
  file("a.test\\bind.dat", "   192.0.2.7   \r\n");
  // The global file skips comments and blank lines, matches keys regardless of case, ignores a
  // line without "=", takes only the first outgoing address and strips blanks from the IPv6 list.
  file("bind.dat",
       "# outgoing\r\n\r\nOutgoing_BIND = 192.0.2.1 ; 192.0.2.2\r\nnoequals\r\n"
       "IPv6_Bind=2001:db8::1; 2001:db8::2\r\n");
  ASSERT_TRUE(load());
  EXPECT_EQ(OutgoingBindAddress(), "192.0.2.1");
  EXPECT_EQ(IPv6BindList(), "2001:db8::1;2001:db8::2");
  EXPECT_EQ(ReadDomainBind(0), "192.0.2.7");  // the marker counts as no address
  EXPECT_EQ(ReadDomainBind(1), "192.0.2.8");
  EXPECT_EQ(ReadDomainBind(2), "");
  EXPECT_TRUE(UsesDomainBinding());

  // The value is trimmed, written with CRLF to the domain's folder, and the table address becomes
  // the marker.
  WriteDomainBind(2, "  198.51.100.1;198.51.100.2 ", false);
  EXPECT_EQ(ReadAll(config + "c.test\\bind.dat"), "198.51.100.1;198.51.100.2\r\n");
  EXPECT_EQ(DomainListGetIP(2), "255.255.255.255");
  EXPECT_EQ(ReadDomainBind(2), "198.51.100.1;198.51.100.2");

  // An empty value deletes the domain's file instead of writing an empty one.
  WriteDomainBind(0, "", false);
  EXPECT_FALSE(FileExists(config + "a.test\\bind.dat"));
  EXPECT_EQ(ReadDomainBind(0), "");
  EXPECT_TRUE(UsesDomainBinding());  // remembered until the next load
  // An index outside the table never reaches the global "bind.dat".
  WriteDomainBind(7, "", false);
  EXPECT_TRUE(FileExists(config + "bind.dat"));
}

TEST_F(ConfigLoadTest, AddressListsDomainShieldAndRelayFile) {
  settings(SettingsFile(1).U8(DomainShield, 1));
  file("domains.cfg", Entry("shield.test"));
  ASSERT_TRUE(load());
  // Items may use "*" per octet, a range in one octet, or a CIDR prefix; blanks around ";" are
  // ignored and an address must match whole, not as a prefix.
  EXPECT_EQ(IPInList("10.1.*.*", "10.1.2.3"), 1);
  EXPECT_EQ(IPInList("10.1.*.*", "10.2.2.3"), 0);
  EXPECT_EQ(IPInList(" 192.0.2.1 ; 192.168.1.10-30 ", "192.168.1.20"), 1);
  EXPECT_EQ(IPInList("10.0.0.0/8", "10.200.1.1"), 1);
  EXPECT_EQ(IPInList("192.0.2.30", "192.0.2.3"), 0);

  // Without "domainshield.dat" a served domain admits every address.
  EXPECT_EQ(IPInList("user@shield.test", "203.0.113.5"), 1);
  EXPECT_EQ(IPInList("other.test", "203.0.113.5"), 0);
  // Domain keys match regardless of case; a domain absent from the file admits any address.
  file("domainshield.dat", "# shields\r\nSHIELD.test = 198.51.100.*; 203.0.113.0/24\r\nopen.test=192.0.2.1\r\n");
  EXPECT_EQ(CheckDomainShield("shield.test", "203.0.113.5"), 1);
  EXPECT_EQ(CheckDomainShield("shield.test", "192.0.2.1"), 0);
  EXPECT_EQ(CheckDomainShield("unlisted.test", "192.0.2.1"), 1);
  EXPECT_EQ(IPInList("@shield.test", "192.0.2.1"), 0);
  EXPECT_EQ(IPInList("@shield.test", "198.51.100.1"), 1);
  // Turning the shield byte off makes domain items match no address, even one the shield file
  // lists.
  Settings()[DomainShield] = 0;  // shield check off: domain items admit nothing
  EXPECT_EQ(IPInList("@shield.test", "198.51.100.1"), 0);

  // With the third argument set, "relay.dat" in config is consulted; cleared, it is not. An
  // explicit missing file yields 0, and an address equal to the second argument passes with the
  // flag cleared.
  EXPECT_EQ(CheckRelayIP("10.9.1.1", "", true, ""), 0);  // no relay file
  file("relay.dat", "# relays\r\n\r\n192.0.2.1\r\n172.16-31.*.*; 10.9.*.*\r\n");
  EXPECT_EQ(CheckRelayIP("10.9.1.1", "", true, ""), 1);
  EXPECT_EQ(CheckRelayIP("10.9.1.1", "", false, ""), 0);
  EXPECT_EQ(CheckRelayIP("10.9.1.1", "198.51.100.1", true, root + "none.dat"), 0);
  EXPECT_EQ(CheckRelayIP("198.51.100.1", "198.51.100.1", false, ""), 1);
}

TEST_F(ConfigLoadTest, ProcessorAffinityAndCacheSizing) {
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  // FirstProcessor set to 1 pins the process to mask 1; the zero record restores the system mask.
  settings(SettingsFile().U8(FirstProcessor, 1));
  ASSERT_TRUE(load());
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_EQ(process, 1u);
  settings(SettingsFile());
  ASSERT_TRUE(load());
  ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
  EXPECT_EQ(process, system);

  // Resetting the requested counts lets the load size the account cache from the record; the
  // default gives 1227 entries.
  SetRequestedCacheCounts(0, 0);
  ASSERT_TRUE(load());  // 0 MB takes the default of 10
  EXPECT_EQ(AccountCacheSize(), 1227u);
  SetRequestedCacheCounts(0, 0);
  settings(SettingsFile().U32(CacheMegabytes, 0xFFFFFFFFu));  // capped, allocated or left empty
  ASSERT_TRUE(load());
  EXPECT_LE(AccountCacheSize(), MaxCacheEntries);
  // The counts are reset and the caches freed so later tests start without this sizing.
  SetRequestedCacheCounts(0, 0);
  FreeRecordCaches();
}

TEST_F(ConfigLoadTest, DatabaseBackEndNotBeforeTheStopAndTakesDomainBindings) {
  ASSERT_TRUE(CopyFileA(testinst::HostPath(DB_STANDIN_PATH).c_str(), (root + "DB.dll").c_str(), FALSE));
  settings(SettingsFile(1).U8(StorageMode, 2));
  file("domains.cfg", Entry("db.test"));
  SetRootFolder(root);
  SetConfigFolder(config);
  // InitServerConfig alone does not load the library; only the following load does.
  ASSERT_TRUE(InitServerConfig(true, true));
  EXPECT_FALSE(IsDBLoaded());
  ASSERT_TRUE(load());
  ASSERT_TRUE(IsDBLoaded());

  WriteDomainBind(0, "192.0.2.50", true);
  EXPECT_EQ(DomainListGetIP(0), "255.255.255.255");
  const auto callLog = reinterpret_cast<standin::CallLogProc>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleA((root + "DB.dll").c_str()), "StandinCallLog")));
  ASSERT_NE(callLog, nullptr);
  std::string calls(4096, '\0');
  callLog(calls.data(), static_cast<std::int32_t>(calls.size()));
  EXPECT_NE(calls.find("DBSetDomainIP"), std::string::npos);
  // Unloading and clearing the reload flag keep the library and flag from reaching later tests.
  UnloadDBLibrary();
  SetDomainReloadPending(false);
}

// Collects every request the hooked rules step receives; each row clears it before its load.
std::vector<SpamRulesRequest> g_rulesCalls;

TEST_F(ConfigLoadTest, AntiSpamSettingsWithTheirRulesStepAndTheChallengeSwitch) {
  ASSERT_TRUE(CopyFileA(testinst::HostPath(DB_STANDIN_PATH).c_str(), (root + "DB.dll").c_str(), FALSE));
  SetSpamRulesStep([](const SpamRulesRequest& request) { g_rulesCalls.push_back(request); });
  settings(SettingsFile());
  const std::string spam = root + "Spam\\";
  CreateDirectoryA(spam.c_str(), nullptr);
  struct Row {
    std::string file;
    bool connected;
    std::vector<std::string> rules;  // folder and skip switch of each rules step
  };
  const std::string rulesElsewhere = "D:\\" + std::string(300, 'r');
  // The first row connects the database and asks for rules under "Spam\Rules\" with custom rules
  // skipped; the second connects nothing and runs no rules step; the third cuts the 300-character
  // rules folder to 255 characters.
  const Row rows[] = {
      {"SpamChallenge=1\r\nSpamUpdateTime=24:00\r\nSpamAssassinNoCustom=1\r\n", true, {spam + "Rules\\", "1"}},
      {"SpamAssassinEnabled=0\r\nSpamChallenge=0\r\n", false, {}},
      {"SpamAssassinEnabled=1\r\nSpamAssassinNoCustom=0\r\nSpamAssassinRulesPath=" + rulesElsewhere + "\r\n",
       false,
       {rulesElsewhere.substr(0, 255), "0"}},
  };
  for (const Row& row : rows) {
    WriteAll(spam + "spam.dat", row.file);
    g_rulesCalls.clear();
    ASSERT_TRUE(load());
    EXPECT_EQ(IsDBLoaded(), row.connected) << row.file;
    std::vector<std::string> rules;
    for (const SpamRulesRequest& call : g_rulesCalls) {
      rules.push_back(call.rulesFolder);
      rules.push_back(call.skipCustom ? "1" : "0");
    }
    EXPECT_EQ(rules, row.rules) << row.file;
    UnloadDBLibrary();
    SetDomainReloadPending(false);
  }
  // The hook is removed before the write so later code no longer appends to the global.
  SetSpamRulesStep(nullptr);

  // Written back through a temporary: the keys read so rulesElsewhere, nothing left over.
  LoadSaveSpamSettings({}, SpamDatWrite, false);
  const std::string written = ReadAll(spam + "spam.dat");
  // The written file holds SpamUpdateTime as 0:00, SpamUseCustomDB as 1 and the full 300-character
  // rules path, not the 255 characters the rules step got.
  EXPECT_NE(written.find("\r\nSpamUpdateTime=0:00\r\nSpamUseCustomDB=1\r\n"), std::string::npos);
  EXPECT_NE(written.find("\r\nSpamAssassinRulesPath=" + rulesElsewhere + "\r\n"), std::string::npos);
  WIN32_FIND_DATAA found;
  UniqueFindHandle listing(FindFirstFileA((spam + "*").c_str(), &found));
  int entries = 0;
  if (listing) do
      ++entries;
    while (FindNextFileA(listing.get(), &found));
  EXPECT_EQ(entries, 3);  // ".", ".." and spam.dat

  // A file nobody may share: the write throws and the old bytes stay.
  UniqueHandle held(CreateFileA((spam + "spam.dat").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);
  EXPECT_THROW(LoadSaveSpamSettings({}, SpamDatWrite, false), std::runtime_error);
  held.reset();
  EXPECT_EQ(ReadAll(spam + "spam.dat"), written);
}

}  // namespace
