// The session exports linked in-process (without the load-time start), with a
// recording notifier in place of the running services.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "api/Session.h"
#include "core/antispam/RuleFilesWin.h"
#include "core/config/SettingTables.h"
#include "core/control/ServiceControl.h"
#include "core/db/DbLibrary.h"
#include "core/platform/LockTable.h"
#include "core/platform/System.h"
#include "core/startup/ConfigLoad.h"
#include "include/Api.h"
#include "tests/api/Fixture.h"
#include "tests/support/db_standin/StandinControl.h"

namespace {

struct Notice {
  int index;
  std::uint32_t message;
};

struct RecordingNotifier : core::ServiceNotifier {
  std::mutex mutex;
  std::vector<Notice> notices;
  int answer = 1;
  int Notify(int index, std::uint32_t message, std::uint32_t, std::uint32_t) override {
    std::lock_guard<std::mutex> lock(mutex);
    notices.push_back({index, message});
    return answer;
  }
};

RecordingNotifier& Recorder() {
  static RecordingNotifier notifier;
  return notifier;
}

class Environment : public ::testing::Environment {
 public:
  void SetUp() override {
    core::CreateLockTable(true);
    core::InitPlatformUnit();
    api::SetSessionNotifier(&Recorder());
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new Environment);

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    Recorder().notices.clear();
    Recorder().answer = 1;
  }
  void TearDown() override { Done(); }
  static std::vector<int> Indexes(std::uint32_t message) {
    std::vector<int> out;
    for (const Notice& n : Recorder().notices)
      if (n.message == message) out.push_back(n.index);
    return out;
  }
};

TEST_F(Session, InitWithoutSettingsAnswersMinus4AndExportsThenAnswerMinus5) {
  fixture::TempInstall install("nosettings");
  EXPECT_EQ(Init(install.root().c_str()), -4);
  char buffer[16];
  EXPECT_EQ(GetConfigSetting(12, buffer, sizeof buffer), -5);
  EXPECT_EQ(SetConfigSetting(12, buffer, 2), -5);
  std::vector<std::uint8_t> account(2848, 0);
  EXPECT_EQ(GetUserSetting(account.data(), 2848, 0, buffer, 1), -5);
}

TEST_F(Session, InitLoadsSettingsAndSetThenDoneSavesAndNotifiesInOrder) {
  fixture::TempInstall install("save");
  fixture::SettingsFile settings;
  settings.U16(fixture::settings::Id12, 777);
  fixture::WriteSettings(install.config(), settings);
  ASSERT_EQ(Init(install.root().c_str()), 0);

  std::uint16_t value = 0;
  EXPECT_EQ(GetConfigSetting(12, &value, 2), 2);
  EXPECT_EQ(value, 777);
  // Defaults fill what the file holds as 0.
  EXPECT_EQ(GetConfigSetting(31, &value, 2), 2);
  EXPECT_EQ(value, 143);

  value = 4321;
  EXPECT_EQ(SetConfigSetting(12, &value, 2), 0);
  Done();
  fixture::SettingsFile saved;
  ASSERT_TRUE(fixture::ReadSettings(install.config(), saved));
  EXPECT_EQ(saved.ReadU16(fixture::settings::Id12), 4321);
  EXPECT_EQ(saved.ReadU16(fixture::settings::Id31), 143);
  EXPECT_EQ(Indexes(0x500), (std::vector<int>{0, 1, 2, 4, 3}));

  // The session stays usable after Done.
  EXPECT_EQ(GetConfigSetting(12, &value, 2), 2);
}

TEST_F(Session, DoneWithoutChangeWritesAndSendsNothing) {
  fixture::TempInstall install("nochange");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  DeleteFileA((install.config() + "settings.cfg").c_str());
  Done();
  EXPECT_FALSE(fixture::Exists(install.config() + "settings.cfg"));
  EXPECT_TRUE(Recorder().notices.empty());
}

TEST_F(Session, UnknownIdLeavesTheChangedFlagAlone) {
  fixture::TempInstall install("unknown");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  char byte = 1;
  EXPECT_EQ(SetConfigSetting(7, &byte, 1), -1);
  DeleteFileA((install.config() + "settings.cfg").c_str());
  Done();
  EXPECT_FALSE(fixture::Exists(install.config() + "settings.cfg"));
}

TEST_F(Session, SaveConfigRefreshesTheStampSoOwnSavesDoNotReload) {
  fixture::TempInstall install("stamp");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  // The loaded stamp is an old one, so the save's file differs from it.
  ASSERT_TRUE(fixture::BackdateFile(install.config() + "settings.cfg"));
  ASSERT_EQ(Init(install.root().c_str()), 0);
  SaveConfig();
  EXPECT_FALSE(api::ReloadIfSettingsChanged());
  EXPECT_EQ(Indexes(0x500), (std::vector<int>{0, 1, 2, 4, 3}));
}

TEST_F(Session, ReloadServicesAnswersWhetherDelivered) {
  EXPECT_EQ(ReloadServices(), 1);
  Recorder().answer = 0;
  EXPECT_EQ(ReloadServices(), 0);
  EXPECT_EQ(Indexes(0x513), (std::vector<int>{2, 2}));
}

TEST_F(Session, ConfigFolderSettingAndPathOverrides) {
  fixture::TempInstall install("paths");
  CreateDirectoryA((install.root() + "elsewhere").c_str(), nullptr);
  fixture::WriteSettings(install.root() + "elsewhere\\", fixture::SettingsFile());
  {
    std::ofstream path(install.root() + "path.cfg");
    path << install.root() << "elsewhere\n";
  }
  ASSERT_EQ(Init(install.root().c_str()), 0);
  char text[256] = {};
  std::int32_t length = GetConfigSetting(170, text, 255);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), install.root() + "elsewhere\\");
  EXPECT_EQ(GetConfigSetting(4096, text, 11), 11);
  EXPECT_EQ(std::string(text, 11), "version.dll");
}

TEST_F(Session, SlashesInTheRootAreTurnedAndEmptyFoldersGetRootDefaults) {
  fixture::TempInstall install("slashes");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  std::string slashed = install.root();
  for (char& c : slashed)
    if (c == '\\') c = '/';
  slashed.pop_back();
  ASSERT_EQ(Init(slashed.c_str()), 0);
  char text[256] = {};
  std::int32_t length = GetConfigSetting(5, text, 255);
  ASSERT_GT(length, 0);
  EXPECT_EQ(std::string(text, static_cast<std::size_t>(length)), install.root() + "mail\\");
}

// Every configuration id survives a save and a reload: what Get answers
// before the save comes back after the next Init reads the scrambled file,
// and the save changes only one small region of the file.
TEST_F(Session, EveryConfigurationIdRoundTripsThroughTheFile) {
  fixture::TempInstall install("roundtrip");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  // Start from a file that already holds the load's defaults.
  SaveConfig();
  ASSERT_EQ(Init(install.root().c_str()), 0);
  for (std::int32_t id = 0; id < 200; ++id) {
    const core::FieldDef* field = core::FindSettingField(core::SettingFamily::Config, id);
    if (field == nullptr || !core::IsStored(field->kind)) continue;
    SCOPED_TRACE("id " + std::to_string(id));
    std::vector<std::uint8_t> value(4096, 0);
    std::int32_t length = 0;
    switch (field->kind) {
      case core::FieldKind::String:
        // Differs per id, so an alias id still changes its field.
        value.assign({'p', static_cast<std::uint8_t>('a' + id % 26), '\\'});
        length = 3;
        break;
      case core::FieldKind::Bool:
        ASSERT_EQ(GetConfigSetting(id, value.data(), 1), 1);
        value[0] ^= 1;
        length = 1;
        break;
      case core::FieldKind::Int:
        ASSERT_EQ(GetConfigSetting(id, value.data(), 4), 4);
        value[0] ^= 0x5A;
        length = 4;
        break;
      default:  // block
        for (std::size_t i = 0; i < value.size(); ++i)
          value[i] = static_cast<std::uint8_t>(i * 7 + 1);
        length = 4096;
        break;
    }
    fixture::SettingsFile before;
    ASSERT_TRUE(fixture::ReadSettings(install.config(), before));
    ASSERT_EQ(SetConfigSetting(id, value.data(), length), 0);
    std::vector<std::uint8_t> expected(4096, 0);
    std::int32_t expectedLength = GetConfigSetting(id, expected.data(), 4096);
    ASSERT_GT(expectedLength, 0);
    SaveConfig();

    fixture::SettingsFile after;
    ASSERT_TRUE(fixture::ReadSettings(install.config(), after));
    std::size_t first = fixture::SettingsSize, last = 0;
    for (std::size_t i = 0; i < fixture::SettingsSize; ++i) {
      if (before.bytes[i] != after.bytes[i]) {
        first = std::min(first, i);
        last = i;
      }
    }
    ASSERT_LE(first, last);
    EXPECT_LE(last - first, 2048u);

    ASSERT_EQ(Init(install.root().c_str()), 0);
    // Id 138 says the domain table is in its current layout: every load
    // converts older layouts and sets it.
    if (id == 138) expected[0] = 1;
    std::vector<std::uint8_t> reloaded(4096, 0);
    std::int32_t reloadedLength = GetConfigSetting(id, reloaded.data(), 4096);
    ASSERT_EQ(reloadedLength, expectedLength);
    EXPECT_EQ(std::vector<std::uint8_t>(reloaded.begin(), reloaded.begin() + reloadedLength),
              std::vector<std::uint8_t>(expected.begin(), expected.begin() + expectedLength));
  }
}

TEST_F(Session, InitWithoutAFolderAndWithoutInstallDirAnswersMinus4YetInitialises) {
  fixture::InstallDirValue none("");
  // The host runs in a folder of its own: nothing may be written there.
  fixture::TempInstall cwd("cwd");
  fixture::CurrentFolder hostFolder(cwd.root());
  ASSERT_TRUE(hostFolder.entered());
  EXPECT_EQ(Init(nullptr), -4);
  char byte = 0;
  EXPECT_EQ(GetConfigSetting(15, &byte, 1), 1);
  // Without a real root the save is refused and the change stays pending.
  const std::uint8_t on = 1;
  ASSERT_EQ(SetConfigSetting(15, &on, 1), 0);
  SaveConfig();
  Done();
  EXPECT_TRUE(api::IsChanged());
  EXPECT_FALSE(fixture::Exists(cwd.root() + "config\\settings.cfg"));
  EXPECT_FALSE(fixture::Exists(cwd.root() + "config\\domains.cfg"));
  EXPECT_TRUE(Indexes(0x500).empty());
}

TEST_F(Session, ASettingsFileChangedBehindTheLibraryReloadsTheSessionsOwnFolder) {
  fixture::TempInstall listed("registered");
  fixture::SettingsFile other;
  other.U16(fixture::settings::Id12, 999);
  fixture::WriteSettings(listed.config(), other);
  // The host runs in a folder of its own: nothing may land there either.
  fixture::TempInstall cwd("reloadcwd");
  fixture::CurrentFolder hostFolder(cwd.root());
  ASSERT_TRUE(hostFolder.entered());
  // The registry names another installation, or none.
  for (const std::string& installDir : {listed.root(), std::string()}) {
    SCOPED_TRACE("InstallDir " + installDir);
    fixture::InstallDirValue value(installDir);
    fixture::TempInstall own("own");
    fixture::WriteSettings(own.config(), fixture::SettingsFile());
    ASSERT_EQ(Init(own.root().c_str()), 0);
    api::ClearChanged();  // a save refused in an earlier test leaves it set
    EXPECT_FALSE(api::ReloadIfSettingsChanged());
    // Another program rewrites the file (with a stamp that differs from the
    // loaded one whatever the clock's grain).
    fixture::SettingsFile rewritten;
    rewritten.U16(fixture::settings::Id12, 111);
    fixture::WriteSettings(own.config(), rewritten);
    ASSERT_TRUE(fixture::BackdateFile(own.config() + "settings.cfg"));
    // A change not yet saved is never dropped by a reload.
    api::MarkChanged();
    EXPECT_FALSE(api::ReloadIfSettingsChanged());
    api::ClearChanged();
    EXPECT_TRUE(api::ReloadIfSettingsChanged());
    std::uint16_t got = 0;
    EXPECT_EQ(GetConfigSetting(12, &got, 2), 2);
    EXPECT_EQ(got, 111);
    std::vector<std::uint8_t> domain(913, 0);
    EXPECT_EQ(AddDomain("moved.test", domain.data(), 913), 0);
    EXPECT_TRUE(fixture::Exists(own.config() + "moved.test"));
    EXPECT_FALSE(fixture::Exists(listed.config() + "moved.test"));
    EXPECT_FALSE(fixture::Exists(cwd.root() + "config"));
    // After a failed Init the session is on no installation: a change
    // behind it reloads nothing, least of all the installation before.
    fixture::TempInstall empty("noconfig");
    EXPECT_EQ(Init(empty.root().c_str()), -4);
    fixture::WriteSettings(own.config(), other);
    ASSERT_TRUE(fixture::BackdateFile(own.config() + "settings.cfg"));
    EXPECT_FALSE(api::ReloadIfSettingsChanged());
    EXPECT_EQ(GetConfigSetting(12, &got, 2), -5);
  }
}

TEST_F(Session, ARefusedSaveKeepsTheChangeAndTellsNoService) {
  fixture::TempInstall install("refused");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  std::uint8_t on = 1;
  ASSERT_EQ(SetConfigSetting(15, &on, 1), 0);
  {
    // Held open without sharing: the next load cannot read it, so the save
    // must not replace it with defaults.
    HANDLE held =
        CreateFileA((install.config() + "settings.cfg").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(Init(install.root().c_str()), -4);
    SaveConfig();
    CloseHandle(held);
  }
  EXPECT_TRUE(Indexes(0x500).empty());
  EXPECT_TRUE(api::IsChanged());
}

TEST(BufferDates, SetAndGetWithTheirBadArguments) {
  unsigned char buffer[8];
  std::memset(buffer, 0xAB, sizeof buffer);
  EXPECT_EQ(SetBufferDate(buffer, 7, 2024, 2, 29), -3);
  for (unsigned char b : buffer)
    EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(SetBufferDate(nullptr, 8, 2024, 2, 29), -3);

  EXPECT_EQ(SetBufferDate(buffer, 8, 2024, 13, 1), 0);
  for (unsigned char b : buffer)
    EXPECT_EQ(b, 0);

  EXPECT_EQ(SetBufferDate(buffer, 8, 1899, 12, 30), 0);
  double value = -1;
  std::memcpy(&value, buffer, 8);
  EXPECT_EQ(value, 0.0);
  // Only the low 16 bits of each part count.
  EXPECT_EQ(SetBufferDate(buffer, 8, 0x10000 + 2024, 0x30000 + 2, 29), 0);
  std::int32_t y = 9, m = 9, d = 9;
  EXPECT_EQ(GetBufferDate(buffer, 8, &y, &m, &d), 0);
  EXPECT_EQ(y, 2024);
  EXPECT_EQ(m, 2);
  EXPECT_EQ(d, 29);

  EXPECT_EQ(SetBufferTime(buffer, 8, 13, 45, 30, 250), 0);
  std::int32_t h = 9, mi = 9, s = 9, ms = 9;
  EXPECT_EQ(GetBufferTime(buffer, 4, &h, &mi, &s, &ms), -3);
  EXPECT_EQ(h + mi + s + ms, 0);
  EXPECT_EQ(GetBufferTime(buffer, 8, &h, &mi, &s, &ms), 0);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(mi, 45);
  EXPECT_EQ(s, 30);
  EXPECT_EQ(ms, 250);
  // A null out pointer answers -3 and the others are still cleared.
  EXPECT_EQ(GetBufferTime(buffer, 8, &h, nullptr, &s, &ms), -3);
  EXPECT_EQ(h + s + ms, 0);
  EXPECT_EQ(GetBufferDate(nullptr, 8, &y, &m, &d), -3);
  EXPECT_EQ(y + m + d, 0);
}

TEST_F(Session, RecordSettingsWorkOnTheCallersBufferOnly) {
  fixture::TempInstall install("records");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  std::vector<std::uint8_t> account(2848, 0);
  const char* mailbox = "postmaster";
  EXPECT_EQ(SetUserSetting(account.data(), 2847, 16, mailbox, 10), -3);
  EXPECT_EQ(account, std::vector<std::uint8_t>(2848, 0));
  EXPECT_EQ(SetUserSetting(account.data(), 2848, 16, mailbox, 10), 0);
  char out[128] = {};
  EXPECT_EQ(GetUserSetting(account.data(), 2848, 16, out, sizeof out), 10);
  EXPECT_EQ(std::string(out, 10), "postmaster");
  EXPECT_EQ(GetUserSetting(account.data(), 2848, 20, out, sizeof out), -1);
  std::vector<std::uint8_t> before = account;
  EXPECT_EQ(SetUserSetting(account.data(), 2848, 20, mailbox, 10), -1);
  EXPECT_EQ(account, before);
  std::vector<std::uint8_t> domain(913, 0), remote(1828, 0);
  EXPECT_EQ(GetDomainSetting(domain.data(), 912, 0, out, 4), -3);
  EXPECT_EQ(GetRASetting(remote.data(), 1827, 0, out, 4), -3);
}

// The database back end is connected when the storage mode asks for it,
// reconnected by the next Init and unloaded by Done.
class BackEnd : public Session {};

TEST_F(BackEnd, ConnectOnInitReconnectOnInitUnloadOnDone) {
  fixture::TempInstall install("db");
  const char* standin = std::getenv("VM_DB_STANDIN");
  ASSERT_NE(standin, nullptr);
  ASSERT_TRUE(CopyFileA(standin, (install.root() + "DB.dll").c_str(), FALSE));
  fixture::SettingsFile settings;
  settings.U8(fixture::settings::StorageMode, 2);  // the database back end
  settings.Text(fixture::settings::BackEndConnection, " Server=db1, Port=5 ");
  fixture::WriteSettings(install.config(), settings);

  ASSERT_EQ(Init(install.root().c_str()), 0);
  ASSERT_TRUE(core::IsDBLoaded());
  HMODULE db = GetModuleHandleA((install.root() + "DB.dll").c_str());
  ASSERT_NE(db, nullptr);
  auto connection =
      reinterpret_cast<standin::ConnectionProc>(reinterpret_cast<void*>(GetProcAddress(db, "StandinConnection")));
  auto log = reinterpret_cast<standin::CallLogProc>(reinterpret_cast<void*>(GetProcAddress(db, "StandinCallLog")));
  ASSERT_NE(connection, nullptr);
  ASSERT_NE(log, nullptr);
  char text[4096] = {};
  connection(text, sizeof text);
  // Connection texts keep their blanks and commas; only the ends are trimmed.
  EXPECT_STREQ(text, "Server=db1, Port=5");
  log(text, sizeof text);
  std::string calls = text;
  EXPECT_LT(calls.find("DBSetConnection"), calls.find("DBReloadConfig"));

  ASSERT_EQ(Init(install.root().c_str()), 0);
  EXPECT_TRUE(core::IsDBLoaded());
  Done();
  EXPECT_FALSE(core::IsDBLoaded());
  EXPECT_EQ(GetModuleHandleA((install.root() + "DB.dll").c_str()), nullptr);
}

// While the back end cannot read, the account count and a save answer
// failure, not an empty domain or a bad index; a rename whose save fails is
// taken back in the back end and in the configuration folder.
TEST_F(BackEnd, FailuresAreNotEmptyAnswersAndARenameIsUndoneWhenTheSaveFails) {
  fixture::TempInstall install("dbfail");
  ASSERT_TRUE(CopyFileA(std::getenv("VM_DB_STANDIN"), (install.root() + "DB.dll").c_str(), FALSE));
  fixture::SettingsFile settings(1);
  settings.U8(fixture::settings::StorageMode, 2);
  fixture::WriteSettings(install.config(), settings);
  const std::string entry = fixture::DomainEntry("a.test");
  ASSERT_TRUE(core::WriteFileAtomic(install.config() + "domains.cfg", entry.data(), entry.size()));
  ASSERT_TRUE(core::ForceDirectory(install.config() + "a.test\\"));
  ASSERT_EQ(Init(install.root().c_str()), 0);
  HMODULE db = GetModuleHandleA((install.root() + "DB.dll").c_str());
  ASSERT_NE(db, nullptr);
  const auto load =
      reinterpret_cast<standin::LoadFixtureProc>(reinterpret_cast<void*>(GetProcAddress(db, "StandinLoadFixture")));
  const auto fail =
      reinterpret_cast<standin::FailCallProc>(reinterpret_cast<void*>(GetProcAddress(db, "StandinFailCall")));
  const auto getDomain =
      reinterpret_cast<core::DBGetDomainProc>(reinterpret_cast<void*>(GetProcAddress(db, "DBGetDomain")));
  ASSERT_EQ(load("domain|a.test\naccount|a.test|kim|kim|pw\n"), 2);
  std::vector<std::uint8_t> account(2848, 0);
  account[260] = 3;
  std::memcpy(&account[261], "kim", 3);
  const struct {
    const char* failing;
    std::int32_t count, save, saveFarOut;
  } rows[] = {{"", 1, 0, -3}, {"DBGetUsers", -1, -1, -1}, {"", 1, 0, -3}};
  for (const auto& row : rows) {
    fail(row.failing);
    EXPECT_EQ(GetUserCount("a.test"), row.count) << row.failing;
    EXPECT_EQ(SaveUser("a.test", 0, account.data(), 2848), row.save) << row.failing;
    EXPECT_EQ(SaveUser("a.test", 1, account.data(), 2848), row.saveFarOut) << row.failing;
  }

  std::vector<std::uint8_t> domain(913);
  {
    // Both files held open without sharing: the configuration cannot be saved.
    std::vector<HANDLE> held;
    for (const char* name : {"settings.cfg", "domains.cfg"}) {
      held.push_back(
          CreateFileA((install.config() + name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
      ASSERT_NE(held.back(), INVALID_HANDLE_VALUE) << name;
    }
    EXPECT_EQ(RenameDomain("a.test", "b.test"), -1);
    for (HANDLE file : held)
      CloseHandle(file);
  }
  EXPECT_EQ(GetDomainIndex("a.test"), 0);
  EXPECT_EQ(GetDomainIndex("b.test"), -1);
  EXPECT_TRUE(fixture::Exists(install.config() + "a.test"));
  EXPECT_FALSE(fixture::Exists(install.config() + "b.test"));
  EXPECT_EQ(getDomain("a.test", domain.data()), 1);
  EXPECT_EQ(getDomain("b.test", domain.data()), 0);
  EXPECT_EQ(RenameDomain("a.test", "b.test"), 0);  // with the save it goes through
  EXPECT_EQ(getDomain("b.test", domain.data()), 1);
  EXPECT_TRUE(fixture::Exists(install.config() + "b.test"));
}

TEST_F(BackEnd, TheChallengeResponseSwitchAlsoConnects) {
  fixture::TempInstall install("challenge");
  ASSERT_TRUE(CopyFileA(std::getenv("VM_DB_STANDIN"), (install.root() + "DB.dll").c_str(), FALSE));
  fixture::WriteSettings(install.config(), fixture::SettingsFile());  // storage mode 0, no connect byte
  CreateDirectoryA((install.root() + "Spam").c_str(), nullptr);
  {
    std::ofstream spam(install.root() + "Spam\\spam.dat");
    // A bad time line before the switch: ignored, the lines after it still read.
    spam << "SpamChallengeAddOutgoing=0\r\nSpamUpdateTime=24:00\r\nspamchallenge = 1\r\n";
  }
  ASSERT_EQ(Init(install.root().c_str()), 0);
  EXPECT_TRUE(core::IsDBLoaded());
  Done();
  EXPECT_FALSE(core::IsDBLoaded());
}

TEST_F(BackEnd, ConcurrentSettingCallsDuringReinitDoNotCrash) {
  fixture::TempInstall install("threads");
  fixture::WriteSettings(install.config(), fixture::SettingsFile());
  ASSERT_EQ(Init(install.root().c_str()), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  std::vector<std::thread> readers;
  for (int t = 0; t < 4; ++t) {
    readers.emplace_back([&] {
      while (!stop.load()) {
        char text[256];
        std::int32_t length = GetConfigSetting(73, text, sizeof text);
        // Never a scrambled or half-loaded record: the sender name is intact.
        if (length != 13 || std::memcmp(text, "MAILER-DAEMON", 13) != 0) ++bad;
      }
    });
  }
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(Init(install.root().c_str()), 0);
  stop.store(true);
  for (std::thread& t : readers)
    t.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace

namespace {

int CompileLines(const std::string& logName) {
  std::ifstream in(logName);
  std::string line;
  int count = 0;
  while (std::getline(in, line))
    if (line.rfind("C ", 0) == 0) ++count;
  return count;
}

}  // namespace

// Debian's rule files (copied by the rule_corpus fixture) through Init: the
// rules folder of the anti-spam folder, then "SpamAssassinRulesPath=".
TEST_F(Session, InitLoadsTheRuleFilesOnlyWhenEnabledAndChanged) {
  core::InstallUnitHooks();
  fixture::TempInstall install("rules");
  fixture::SettingsFile settings;
  settings.Text(0, "mx.test").Text(1304, "a;b").U8(238, 7);  // host name, list, byte
  fixture::WriteSettings(install.config(), settings);
  const std::string spam = install.root() + "Spam\\", logName = install.root() + "regex.log";
  CreateDirectoryA(spam.c_str(), nullptr);
  CreateDirectoryA((spam + "Rules\\").c_str(), nullptr);
  std::ofstream(spam + "Rules\\10_a.cf", std::ios::binary) << "body A /a/\r\nheader B Subject =~ /b/\r\n";
  std::ofstream(spam + "Rules\\local.cf", std::ios::binary) << "score A 3\r\n";
  ASSERT_TRUE(CopyFileA(REGEX_STANDIN_FULL, (install.root() + "regex.dll").c_str(), FALSE));
  SetEnvironmentVariableA("REGEX_STANDIN_LOG", logName.c_str());
  const core::SpamAssassinUnit& unit = core::RulesUnit(core::RuleVariant::Api);

  std::ofstream(spam + "spam.dat", std::ios::binary) << "SpamAssassinEnabled=0\r\n";
  ASSERT_EQ(Init(install.root().c_str()), 0);
  EXPECT_EQ(CompileLines(logName), 0);
  EXPECT_EQ(unit.RuleCount(), 0u);

  std::ofstream(spam + "spam.dat", std::ios::binary) << "SpamAssassinEnabled=1\r\n";
  ASSERT_EQ(Init(install.root().c_str()), 0);
  EXPECT_EQ(CompileLines(logName), 2);
  const core::TSASettings rules = unit.Settings();
  EXPECT_EQ(rules.HostName, "mx.test");
  EXPECT_EQ(rules.ListText, "a;b");
  EXPECT_EQ(rules.ListByte, 7);
  ASSERT_EQ(Init(install.root().c_str()), 0);  // local.cf unchanged
  EXPECT_EQ(CompileLines(logName), 2);
  EXPECT_EQ(unit.RuleCount(), 2u);

  // The corpus elsewhere: compiled once, and not again while its local.cf
  // stays as it is.
  std::ofstream(spam + "spam.dat", std::ios::binary) << "SpamAssassinRulesPath=" RULE_CORPUS_DIR "\r\n";
  ASSERT_EQ(Init(install.root().c_str()), 0);
  const int corpus = CompileLines(logName) - 2;
  std::string version;
  std::getline(std::ifstream(RULE_CORPUS_DIR ".version"), version);
  const bool known = version == "4.0.1-1~deb12u1";  // counted independently for this one
  EXPECT_EQ(corpus, known ? 1439 : corpus);
  EXPECT_GT(corpus, 100);
  EXPECT_EQ(unit.RuleCount(), known ? 2828u : unit.RuleCount());
  EXPECT_EQ(unit.Settings().HostName, "mx.test");
  ASSERT_EQ(Init(install.root().c_str()), 0);
  EXPECT_EQ(CompileLines(logName), corpus + 2);
  SetEnvironmentVariableA("REGEX_STANDIN_LOG", nullptr);
}
