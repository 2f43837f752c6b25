// Message files rewritten with their variables under Wine: both forms read
// from disk (headers once, the ".imap" header skipped), the message kept
// whole on every failure, commands run for real, attachment names once per
// message. Welcome messages through Api.dll: welcome_test.py; dates in three
// regions: check_dates.py.
#include "core/variables/SystemVariables.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "core/config/ConfigStore.h"
#include "core/config/SettingsRecord.h"
#include "tests/support/installation.h"

namespace core {
namespace {

using testinst::ReadAll;
using testinst::WriteAll;

// Counts calls to CountedNames, so the last test can check that the names are fetched only once
// per message.
int g_attachmentCalls = 0;
// Takes the file name after the last backslash: root + "m.imap" gives "a.pdf (m.imap)".
std::string CountedNames(const std::string& messageFile) {
  ++g_attachmentCalls;
  return "a.pdf (" + messageFile.substr(messageFile.rfind('\\') + 1) + ")";
}

class SystemVariablesTest : public ::testing::Test {
 protected:
  // The library process is started once for the whole suite, not once per test.
  static void SetUpTestSuite() { testinst::StartLibraryProcess(); }
  void SetUp() override {
    // Each test gets an installation whose settings name "temp" as the temporary folder, so
    // TempFiles can check that nothing is left behind in it.
    ASSERT_TRUE(install.Install(records::SettingsFile(1).Text(records::settings::TempFolder, temp), {"a.test"}));
  }
  // Removing the attachment source after each test keeps a source installed by one test from
  // reaching the next.
  void TearDown() override { SetAttachmentNamesSource(nullptr); }
  // The files the temporary folder holds: none after any run.
  int TempFiles() const {
    WIN32_FIND_DATAA entry{};
    const HANDLE search = FindFirstFileA((temp + "*.tmp").c_str(), &entry);
    // If no file matches, the search fails and the count is 0.
    if (search == INVALID_HANDLE_VALUE) return 0;
    int count = 0;
    do {
      ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
  }
  testinst::Installation install{"variables"};
  // Members are set up in the order they are declared, so "install" exists before "root" copies
  // its path, and "temp" is built from "root".
  const std::string root = install.root, temp = root + "temp\\";
};

TEST_F(SystemVariablesTest, BothFormsAreRewrittenFromTheirFiles) {
  const std::string headers = "From: \"Ann\" <ann@a.example>\r\nSubject: =?iso-8859-1?Q?caf=E9?=\r\n\r\n";
  WriteAll(root + "abc.bin", "abc");
  MessageContext context;
  context.messageFile = root + "m.tmp";
  WriteAll(context.messageFile,
           headers + "..%%Subject%%|%%From_Name%%\r\n%%Header%%\r\n%%Include_Base64 " + root + "abc.bin%%\r\n.\r\n");
  ASSERT_TRUE(ApplySystemVariables(context));
  // The message is rewritten under its own name, so the context keeps pointing at the same path.
  EXPECT_EQ(context.messageFile, root + "m.tmp");
  EXPECT_EQ(ReadAll(root + "m.tmp"), headers + "..caf\xE9|Ann\r\n" + headers + "YWJj\r\n.\r\n");

  context.messageFile = root + "inbox\\m.imap";
  CreateDirectoryA((root + "inbox").c_str(), nullptr);
  // The first line of a ".imap" file is passed over: it is written back unchanged and is never
  // read as a header.
  const std::string stamp = "000000000000000036A52B40\r\n";
  WriteAll(context.messageFile, stamp + headers + ".%%Subject%%\r\n%%Header%%\r\n%%Body%%");
  ASSERT_TRUE(ApplySystemVariables(context));
  EXPECT_EQ(ReadAll(context.messageFile),
            stamp + headers + ".caf\xE9\r\n" + headers + ".%%Subject%%\r\n%%Header%%\r\n%%Body%%\r\n\r\n");
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(SystemVariablesTest, EveryFailureKeepsTheMessageAndLeavesNoTemporaryFile) {
  MessageContext context;
  context.messageFile = root + "missing.tmp";
  EXPECT_FALSE(ApplySystemVariables(context));
  context.messageFile = root + "m.tmp";
  const std::string message = "Subject: s\r\n\r\n%%Subject%%\r\n.\r\n";
  WriteAll(context.messageFile, message);
  // A reader that does not share deletion: the replace fails, the message stays.
  const HANDLE reader = CreateFileA(context.messageFile.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(ApplySystemVariables(context));
  CloseHandle(reader);
  EXPECT_EQ(ReadAll(context.messageFile), message);
  EXPECT_EQ(ReadAll(context.messageFile), message);
  EXPECT_EQ(TempFiles(), 0);
  // A relative temporary folder lies under the root, wherever the host runs.
  SetShortString(Settings().data(), cfg::TempFolder, "temp\\");
  ASSERT_TRUE(ApplySystemVariables(context));
  SetShortString(Settings().data(), cfg::TempFolder, temp);
  EXPECT_EQ(ReadAll(context.messageFile), "Subject: s\r\n\r\ns\r\n.\r\n");
  EXPECT_EQ(TempFiles(), 0);
}

TEST_F(SystemVariablesTest, CommandsRunAndAttachmentNamesAreListedOncePerMessage) {
  const std::string marker = testinst::HostPath(std::getenv("VM_MARKER"));
  // Leading blanks and tabs before the program are dropped, and the rest of the text is passed on
  // as the program's arguments.
  EXPECT_EQ(RunCommandVariable(" \t" + marker + " x"), "ran x");
  EXPECT_EQ(RunCommandVariable("  "), "");
  EXPECT_EQ(RunCommandVariable(root + "nothing.exe"), "");

  MessageContext context;
  context.messageFile = root + "m.imap";
  WriteAll(context.messageFile, "%%AttachmentNames%%\r\n");
  // With no attachment source installed, the variable expands to nothing.
  EXPECT_EQ(ExpandSystemVariablesText(context, "[%%AttachmentNames%%]"), "[]");  // no source installed
  SetAttachmentNamesSource(&CountedNames);
  WriteAll(context.messageFile, "%%AttachmentNames%%\r\n%%AttachmentNames%%\r\n");
  ASSERT_TRUE(ApplySystemVariables(context));
  EXPECT_EQ(ReadAll(context.messageFile), "a.pdf (m.imap)\r\na.pdf (m.imap)\r\n");
  // The variable appears twice in the message, yet the names are fetched only once.
  EXPECT_EQ(g_attachmentCalls, 1);
}

}  // namespace
}  // namespace core
