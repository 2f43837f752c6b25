/*
 * Exercises IndexSpamFolder, which writes an X-AntiSpam-Status line into each message of a mailbox
 * folder: 0 by default, 1 when its second argument is true. It copies each message it marks into a
 * subfolder of SpamIndexFolder named by the status the message had and the one it gets. The tests
 * read files back with ReadAll and Listing. They check that a rewrite keeps the file's stamp and
 * attributes, and that a failed write, a kill or a concurrent delete leaves no temporary behind.
 * After such an event, a message must be either whole as before or whole as marked.
 * FailSpamIndexWriteStep and SetSpamIndexReadHook are process-wide switches that each test resets
 * after use.
 */
#include "core/antispam/SpamIndex.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "core/config/ConfigStore.h"
#include "core/lists/AccountLists.h"
#include "core/platform/Files.h"
#include "core/platform/Handles.h"
#include "tests/support/installation.h"

namespace {

using namespace core;
using testinst::ReadAll;
using testinst::WriteAll;

// Twenty-six bytes of 0x01 put in front of each .imap message. The expected results keep them in
// place, with the status line added inside the header that follows.
const std::string Imap(26, '\x01');

// Returns the names of plain files matching mask, each followed by one blank, in the order
// FindNextFileA gives them. The result is empty when the folder is missing or nothing matches.
std::string Listing(const std::string& folder, const char* mask = "*") {
  std::string names;
  WIN32_FIND_DATAA found;
  UniqueFindHandle listing(FindFirstFileA((folder + mask).c_str(), &found));
  if (!listing) return names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) names += std::string(found.cFileName) + " ";
  } while (FindNextFileA(listing.get(), &found));
  return names;
}

TEST(SpamIndex, MarksCopiesAndNeverLosesAMessage) {
  testinst::Installation install("spamindex");
  SetConfigFolder(install.config);
  const std::string inbox = install.root + "box\\";
  CreateDirectoryA(inbox.c_str(), nullptr);
  const std::string body = "\r\n..dotted line\r\nend\r\n.\r\n";
  std::string longHead;  // past 2,048 lines and 64 KB
  for (int i = 0; i < 2100; ++i)
    longHead += "Received: " + std::string(30, 'r') + "\r\n";
  struct Row {
    std::string name, before, after, copiedTo;  // after empty: unchanged
  };
  // Six rows change: new, one, two, folded, long and m.imap. These stay as they were: a status
  // already 0, values "yes" and "99999999999", a header with no blank line after it, names other
  // than .tmp or .imap, and a read-only file. held.tmp waits for the next run. An existing status
  // line is replaced where it stands, a folded one becomes one line, a new one goes at the end of
  // the header, and the body is never touched.
  const Row rows[] = {
      {"new.tmp", "Subject: a\r\n" + body, "Subject: a\r\nX-AntiSpam-Status: 0\r\n" + body, "Genuine"},
      {"zero.tmp", "X-AntiSpam-Status: 0\r\n" + body, "", ""},
      {"one.tmp", "X-AntiSpam-Status: 1\r\nTo: b\r\n" + body, "X-AntiSpam-Status: 0\r\nTo: b\r\n" + body,
       "Spam-Genuine"},
      {"two.TMP", "x-antispam-status: 2\r\n" + body, "X-AntiSpam-Status: 0\r\n" + body, "Spam-Genuine"},
      {"yes.tmp", "X-AntiSpam-Status: yes\r\n" + body, "", ""},
      {"big.tmp", "X-AntiSpam-Status: 99999999999\r\n" + body, "", ""},
      {"folded.tmp", "X-AntiSpam-Status:\r\n 1\r\nTo: c\r\n" + body, "X-AntiSpam-Status: 0\r\nTo: c\r\n" + body,
       "Spam-Genuine"},
      {"long.tmp", longHead + body, longHead + "X-AntiSpam-Status: 0\r\n" + body, "Genuine"},
      {"noblank.tmp", "Subject: no end of header", "", ""},
      {"x.tmpl", "Subject: x\r\n" + body, "", ""},
      {"x.txt", "Subject: x\r\n" + body, "", ""},
      {"m.imap", Imap + "Subject: i\r\n\r\n.kept dot\r\n",
       Imap + "Subject: i\r\nX-AntiSpam-Status: 0\r\n\r\n.kept dot\r\n", "Genuine"},
      {"readonly.tmp", "Subject: r\r\n" + body, "", ""},
      {"held.tmp", "Subject: h\r\n" + body, "", ""},
  };
  std::vector<std::uint32_t> stamps;
  for (const Row& row : rows) {
    WriteAll(inbox + row.name, row.before);
    // Every file gets the same stamp, recorded so the check below can see that a rewrite keeps it.
    SetFileDate(inbox + row.name, 0x5A8B6000u + 2);  // an old even stamp
    stamps.push_back(GetFileStamp(inbox + row.name));
  }
  SetFileAttributesA((inbox + "readonly.tmp").c_str(), FILE_ATTRIBUTE_READONLY);
  SetFileAttributesA((inbox + "new.tmp").c_str(), FILE_ATTRIBUTE_HIDDEN);
  // A leftover temporary named after a message must be removed by the run; the listing check below
  // looks for any "~".
  WriteAll(inbox + "zero.tmp.~ix4d2", "a temporary an earlier version left");
  // held.tmp is open for reading with write sharing. The first run skips it, and after the handle
  // is closed the next run marks it.
  UniqueHandle held(CreateFileA((inbox + "held.tmp").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, 0, nullptr));
  ASSERT_TRUE(held);

  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(IndexSpamFolder(inbox, false), 6);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  held.reset();

  const std::string index = SpamIndexFolder();
  for (std::size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    const std::string want = row.after.empty() ? row.before : row.after;
    EXPECT_EQ(ReadAll(inbox + row.name), want) << row.name;
    // The stamp must survive whether or not the file was rewritten.
    EXPECT_EQ(GetFileStamp(inbox + row.name), stamps[i]) << row.name;
    if (!row.copiedTo.empty()) {
      EXPECT_EQ(ReadAll(index + row.copiedTo + "\\" + row.name), want) << row.name;
    }
  }
  EXPECT_NE(GetFileAttributesA((inbox + "new.tmp").c_str()) & FILE_ATTRIBUTE_HIDDEN, 0u);
  // The copy folder is named by the status before and after: Genuine for unmarked to 0,
  // Spam-Genuine for 1 or 2 to 0.
  EXPECT_EQ(Listing(index + "Genuine\\"), "long.tmp m.imap new.tmp ");
  EXPECT_EQ(Listing(index + "Spam-Genuine\\"), "folded.tmp one.tmp two.TMP ");
  // No temporary left (nor one of earlier runs), and a second run has
  // nothing to do.
  EXPECT_EQ(Listing(inbox).find("~"), std::string::npos) << Listing(inbox);
  EXPECT_EQ(IndexSpamFolder(inbox, false), 1);  // only the one held open before
  EXPECT_EQ(IndexSpamFolder(inbox, false), 0);

  // The spam folder of the same mailbox: everything marked becomes spam.
  const std::string spam = inbox + "~Spam\\";
  CreateDirectoryA(spam.c_str(), nullptr);
  WriteAll(spam + "s.tmp", "Subject: s\r\n" + body);
  WriteAll(spam + "g.tmp", "X-AntiSpam-Status: 0\r\n" + body);
  // With true, the unmarked s.tmp gets 1 and goes to Spam, and g.tmp goes from 0 to 1 into
  // Genuine-Spam.
  EXPECT_EQ(IndexSpamFolder(spam, true), 2);
  EXPECT_EQ(ReadAll(index + "Spam\\s.tmp"), "Subject: s\r\nX-AntiSpam-Status: 1\r\n" + body);
  EXPECT_EQ(ReadAll(index + "Genuine-Spam\\g.tmp"), "X-AntiSpam-Status: 1\r\n" + body);
  // Undoes the read-only mark set before the first run.
  SetFileAttributesA((inbox + "readonly.tmp").c_str(), FILE_ATTRIBUTE_NORMAL);
}

// Messages written by tests/core/antispam/spam_index_files.py, which checks
// them afterwards.
TEST(SpamIndex, MarksScriptWrittenMailbox) {
  const char* fixtures = std::getenv("VM_SPAM_FIXTURES");
  // Without VM_SPAM_FIXTURES the test fails. Four inbox messages and two spam-folder messages must
  // be marked.
  ASSERT_NE(fixtures, nullptr);
  testinst::Installation install("spamfixtures");
  SetConfigFolder(install.config);
  const std::string inbox = testinst::HostPath(fixtures) + "\\box\\";
  EXPECT_EQ(IndexSpamFolder(inbox, false), 4);
  EXPECT_EQ(IndexSpamFolder(inbox + "~Spam\\", true), 2);
}

// A failure at any write of the rewrite leaves the message, no index copy
// and no temporary; the marked message has its copy.
TEST(SpamIndex, FailedWriteAtEachStepKeepsTheOriginal) {
  testinst::Installation install("spamfail");
  SetConfigFolder(install.config);
  // Every run below passes true, so the copies land in Spam.
  const std::string inbox = install.root + "box\\", copies = SpamIndexFolder() + "Spam\\";
  CreateDirectoryA(inbox.c_str(), nullptr);
  std::string copied;
  for (const std::string& name : {std::string("a.tmp"), std::string("b.imap")}) {
    const std::string before = (name == "b.imap" ? Imap : "") + "Subject: f\r\nTo: g\r\n\r\nline\r\n";
    WriteAll(inbox + name, before);
    int step = 1;
    // Each value of step makes one write of the rewrite fail. The loop raises it until a run gets
    // through, so every earlier failure point is tried once.
    for (; step < 40; ++step) {
      FailSpamIndexWriteStep(step);
      if (IndexSpamFolder(inbox, true) == 1) break;
      // After each failed run the message is unchanged, the inbox lists only it, and the Spam
      // folder holds only the copies from earlier names.
      EXPECT_EQ(ReadAll(inbox + name), before) << name << " step " << step;
      EXPECT_EQ(Listing(inbox), name + " ") << name << " step " << step;
      EXPECT_EQ(Listing(copies), copied) << name << " step " << step;
    }
    // Zero turns the injected failure off again.
    FailSpamIndexWriteStep(0);
    // The rewrite must have had more than five writes that were each made to fail before one run
    // succeeded.
    EXPECT_GT(step, 5) << name;
    EXPECT_LT(step, 40) << name;
    EXPECT_NE(ReadAll(inbox + name), before) << name;
    // The marked message differs from before, and its copy equals it byte for byte.
    EXPECT_EQ(ReadAll(copies + name), ReadAll(inbox + name)) << name;
    copied += name + " ";
    // Deleting the message keeps the next name alone in the inbox, so a return of 1 counts it
    // only.
    DeleteFileA((inbox + name).c_str());
  }
}

// What another process met in the middle of a rewrite.
DWORD g_writeError = 0;
BOOL g_deleted = FALSE;

// Called with the message path after the builder has read it. It tries to open the file for
// writing with full sharing, records the error, and then deletes the file.
void TryWriteThenDelete(const std::string& file) {
  UniqueHandle writer(CreateFileA(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr));
  g_writeError = writer ? 0 : GetLastError();
  writer.reset();
  g_deleted = DeleteFileA(file.c_str());
}

// Another process deletes a message the builder has just read: the deletion
// stands, with no temporary left, and an older index copy of the same name
// stays as it was; a writer is refused meanwhile rather than undone.
TEST(SpamIndex, MessageDeletedDuringTheRewriteStaysDeleted) {
  testinst::Installation install("spamdelete");
  SetConfigFolder(install.config);
  const std::string inbox = install.root + "box\\", copies = SpamIndexFolder() + "Genuine\\";
  CreateDirectoryA(inbox.c_str(), nullptr);
  ASSERT_TRUE(ForceDirectory(copies));
  WriteAll(inbox + "gone.tmp", "Subject: gone\r\n\r\nbody\r\n.\r\n");
  WriteAll(copies + "gone.tmp", "an older copy");
  SetSpamIndexReadHook(&TryWriteThenDelete);
  // The deleted message is not counted, and no temporary takes its place.
  EXPECT_EQ(IndexSpamFolder(inbox, false), 0);
  SetSpamIndexReadHook(nullptr);
  // The writer is refused with a sharing violation while the builder holds the file, yet the
  // delete succeeds, and the older copy is left as it was.
  EXPECT_EQ(g_writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  EXPECT_TRUE(g_deleted);
  EXPECT_EQ(Listing(inbox), "");
  EXPECT_EQ(Listing(copies), "gone.tmp ");
  EXPECT_EQ(ReadAll(copies + "gone.tmp"), "an older copy");
}

// A child process indexing 200 messages back and forth, killed at 30 random
// moments: each message is always whole, as it was or marked either way, and
// no temporary is ever listed as a message. A whole run afterwards leaves
// every message with a whole index copy and no temporary behind.
TEST(SpamIndex, KilledAtRandomMomentsLosesNothing) {
  testinst::Installation install("spamkill");
  SetConfigFolder(install.config);
  const std::string inbox = install.root + "box\\";
  CreateDirectoryA(inbox.c_str(), nullptr);
  // A message's original text and its two marked forms. Every third message is .imap with the
  // prefix. Messages with i % 3 == 1 start marked 1, with the status line first. The others get
  // the line after Subject and To.
  struct Message {
    std::string name, original, genuine, spam;
  };
  std::vector<Message> messages;
  // A fixed seed, so body lengths and sleep times repeat from run to run.
  std::mt19937 random(20261209);
  for (int i = 0; i < 200; ++i) {
    std::string body = "\r\n";
    // Bodies of 1 to 800 lines of 76 characters each.
    for (int lines = 1 + static_cast<int>(random() % 800); lines > 0; --lines)
      body += std::string(76, static_cast<char>('a' + lines % 26)) + "\r\n";
    const std::string prefix = i % 3 == 0 ? Imap : "", head = "Subject: m" + std::to_string(i) + "\r\nTo: t\r\n";
    Message m;
    m.name = "m" + std::to_string(i) + (i % 3 == 0 ? ".imap" : ".tmp");
    const auto marked = [&](char status) {
      const std::string line = std::string("X-AntiSpam-Status: ") + status + "\r\n";
      return i % 3 == 1 ? prefix + line + head + body : prefix + head + line + body;
    };
    m.original = i % 3 == 1 ? marked('1') : prefix + head + body;
    m.genuine = marked('0');
    m.spam = marked('1');
    WriteAll(inbox + m.name, m.original);
    messages.push_back(m);
  }
  std::vector<std::string> names;
  for (const Message& m : messages)
    names.push_back(m.name);
  std::sort(names.begin(), names.end());

  // A random moment within about two passes of the child, a second at most.
  auto start = std::chrono::steady_clock::now();
  IndexSpamFolder(inbox, false);
  const auto pass = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  // The kill window is twice the pass time in milliseconds, held between 50 and 1000. For example,
  // a 120 ms pass gives 240, a 10 ms pass gives 50, and a 900 ms pass gives 1000.
  const unsigned range = static_cast<unsigned>(std::clamp<long long>(pass.count() * 2, 50, 1000));
  const std::string index = SpamIndexFolder();
  // The timed pass's copies and markings are undone, so the child starts from the originals.
  DeleteDirectory(index, "*.*", true);
  for (const Message& m : messages)
    WriteAll(inbox + m.name, m.original);

  // Every copy is whole, that of its folder's status, and every message a run
  // marked has one of its status.
  const auto checkCopies = [&](const std::string& when) {
    // copied[0] collects names found in the two folders ending in "Genuine", and copied[1] those
    // found in Spam and Genuine-Spam.
    std::vector<std::string> copied[2];
    for (const char* sub : {"Genuine", "Spam-Genuine", "Spam", "Genuine-Spam"}) {
      const bool genuine = std::string_view(sub).ends_with("Genuine");
      std::istringstream words(Listing(index + sub + "\\"));
      for (std::string name; words >> name;) {
        const auto m = std::find_if(messages.begin(), messages.end(), [&](const Message& x) { return x.name == name; });
        if (m == messages.end()) continue;  // a temporary, gone by the end
        const std::string copy = ReadAll(index + sub + "\\" + name);
        EXPECT_TRUE(copy == (genuine ? m->genuine : m->spam)) << sub << " " << name << when << ": " << copy.size();
        copied[genuine ? 0 : 1].push_back(name);
      }
    }
    for (const Message& m : messages) {
      const std::string now = ReadAll(inbox + m.name);
      // A message that is now genuine needs a genuine copy. Any other message that differs from
      // its original needs a spam copy.
      const std::vector<std::string>& have = copied[now == m.genuine ? 0 : 1];
      if (now != m.original) {
        EXPECT_NE(std::find(have.begin(), have.end(), m.name), have.end()) << m.name << " has no copy" << when;
      }
    }
  };

  char self[MAX_PATH] = {};
  std::string child(self, GetModuleFileNameA(nullptr, self, MAX_PATH));
  child = child.substr(0, child.find_last_of('\\') + 1) + "spam_index_child.exe";
  // A manual-reset event named by this process id. The wait on it covers the child's startup, and
  // the random sleep after it falls into the child's indexing.
  const std::string eventName = "spamkill-" + std::to_string(GetCurrentProcessId());
  UniqueHandle started(CreateEventA(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(started);
  int marked = 0;
  start = std::chrono::steady_clock::now();
  for (int kill = 0; kill < 30; ++kill) {
    ResetEvent(started.get());
    // Folders without their last "\\": before a quote it would escape it.
    std::string command = "\"" + child + "\" \"" + install.config.substr(0, install.config.size() - 1) + "\" \"" +
                          inbox.substr(0, inbox.size() - 1) + "\" " + eventName;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(
        CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
    UniqueHandle processHandle(process.hProcess), threadHandle(process.hThread);
    ASSERT_EQ(WaitForSingleObject(started.get(), 60000), WAIT_OBJECT_0);
    // The child must still be running at the kill; a child that had already finished would show
    // nothing about interruption.
    Sleep(random() % range);
    DWORD code = 0;
    ASSERT_TRUE(GetExitCodeProcess(process.hProcess, &code) && code == STILL_ACTIVE) << "the child ended by itself";
    TerminateProcess(process.hProcess, 9);
    ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);

    // Every message must be whole in exactly one of its three forms.
    for (const Message& m : messages) {
      const std::string now = ReadAll(inbox + m.name);
      ASSERT_TRUE(now == m.original || now == m.genuine || now == m.spam)
          << m.name << " after kill " << kill << ": " << now.size() << " bytes";
      marked += now == m.original ? 0 : 1;
    }
    std::vector<std::string> listed;
    // The *.tmp and *.imap listing must equal the 200 names exactly, so no temporary shows under a
    // message mask and no message vanishes.
    for (const char* mask : {"*.tmp", "*.imap"}) {
      std::istringstream words(Listing(inbox, mask));
      for (std::string name; words >> name;)
        listed.push_back(name);
    }
    std::sort(listed.begin(), listed.end());
    ASSERT_EQ(listed, names) << "after kill " << kill;
    checkCopies(" after kill " + std::to_string(kill));
  }
  const auto took = std::chrono::steady_clock::now() - start;
  // At least one kill must have come after some message was already marked.
  EXPECT_GT(marked, 0);
  EXPECT_LT(took, std::chrono::seconds(240));

  // One whole run in this process marks every message 0. GetMailboxSize must then count all 200,
  // with a byte size equal to the sum of their genuine texts, and no "~ix" name may remain in any
  // copy folder.
  IndexSpamFolder(inbox, false);
  std::uint64_t size = 0, want = 0;
  std::uint32_t count = 0, oldest = 0xFFFFFFFFu;
  GetMailboxSize(inbox, size, count, oldest);
  for (const Message& m : messages) {
    ASSERT_EQ(ReadAll(inbox + m.name), m.genuine) << m.name;
    want += m.genuine.size();
  }
  EXPECT_EQ(count, messages.size());
  EXPECT_EQ(size, want);
  checkCopies(" after the whole run");
  for (const char* sub : {"Genuine", "Spam-Genuine", "Spam", "Genuine-Spam"})
    EXPECT_EQ(Listing(index + sub + "\\", "~ix*"), "") << sub;
}

}  // namespace
