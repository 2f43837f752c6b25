// The names-file parser and table, and the shipped names file against the
// setting tables.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "api/automation/SettingNames.h"

namespace {

using api::automation::SettingName;
using api::automation::SettingNameTable;
using api::automation::ValueKind;
// Short aliases for the three value kinds, so each table row below fits on one line.
constexpr auto I = ValueKind::Integer, D = ValueKind::Date, T = ValueKind::Text;

TEST(SettingNames, LineRules) {
  struct Row {
    std::string line;
    bool named;
    std::string name;
    std::int32_t id;
    ValueKind kind;
  };
  // A 200-character name must come back as its first 127 characters.
  const std::string longName(200, 'n');
  // Each row is one names-file line, whether ParseSettingLine accepts it, and the name, id and
  // kind it must yield. The rows show several rules: names are lowercased and inner blank runs cut
  // to one blank. "$1F" and "0x1F" both read as 31. Only leading digits count, so "12ab" gives 12,
  // while "abc" and an empty value give 0. A kind word other than string or date, or one glued to
  // the "//", leaves Integer.
  const Row rows[] = {
      {"x = $1F; // a string", true, "x", 31, T},
      {"x = 5;", false, "", 0, I},  // no "//"
      {"x 5; // string", false, "", 0, I},
      {"x = 5; // a date", true, "x", 5, D},
      {"x = 5; //string", true, "x", 5, I},  // the kind word needs its blank
      {"Mail_Folder = 5; // String", true, "mail_folder", 5, T},
      {"  a    b   = 7 ; // x", true, "a b", 7, I},
      {longName + " = 1; // x", true, std::string(127, 'n'), 1, I},
      {"x = 9 = 4; // x", true, "x", 9, I},  // the value ends at a second "="
      {"x = 0x1F; // x", true, "x", 31, I},
      {"x = 12ab; // x", true, "x", 12, I},
      {"x = abc; // x", true, "x", 0, I},
      {" = 5; // x", false, "", 0, I},  // no empty names
      {"= 5; // string", false, "", 0, I},
      {"x = ; // x", true, "x", 0, I},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.line);
    SettingName parsed;
    // ASSERT rather than EXPECT, because after a wrong verdict the fields compared below hold
    // nothing meaningful.
    ASSERT_EQ(api::automation::ParseSettingLine(row.line, parsed), row.named);
    if (!row.named) continue;
    EXPECT_EQ(parsed.name, row.name);
    EXPECT_EQ(parsed.id, row.id);
    EXPECT_EQ(parsed.kind, row.kind);
  }
}

TEST(SettingNames, FileImagesAndLookups) {
  // The "\x1A junk" line has no "//", so it yields no row and the lines after it still count. CRLF
  // and LF both end a line, and the last line counts without an ending, which gives seven rows.
  const std::string image = std::string("a = 1; // x\r\nb = 2; // string\n\x1A junk\r\nc = 3; // date\n") +
                            "a = 9; // x\nd = 2; // x\ndomain_g = 2; // date\ne = 6; // date";  // no final line end
  const SettingNameTable table = SettingNameTable::Parse(image);
  // The second "a" stays as its own row: Rows keeps duplicates, and only the lookups choose among
  // them.
  ASSERT_EQ(table.Rows().size(), 7u);
  // Name lookup ignores case, so "A" finds the row written "a".
  EXPECT_EQ(table.FindSettingName("A")->id, 1);      // first row of a name wins
  // A digit string is looked up as an id. Rows b, d and domain_g all have id 2, and b comes first.
  EXPECT_EQ(table.FindSettingName("2")->name, "b");  // first row of an id wins among rows of no class
  EXPECT_EQ(table.FindSettingName("2", core::SettingFamily::Domain)->name, "domain_g");  // the class's own first
  EXPECT_EQ(table.FindSettingName("c")->kind, D);                                        // after the Ctrl-Z
  EXPECT_EQ(table.FindSettingName("e")->id, 6);
  // Empty text, an id that no row has, and an unknown name all give nullptr.
  EXPECT_EQ(table.FindSettingName(""), nullptr);
  EXPECT_EQ(table.FindSettingName("7"), nullptr);
  EXPECT_EQ(table.FindSettingName("nosuch"), nullptr);

  // A 100 KB line among others, parsed in linear time.
  const std::string big = "x" + std::string(100 * 1024, ' ') + "= 4; // string\nz = 5; // x\n";
  const auto start = std::chrono::steady_clock::now();
  const SettingNameTable large = SettingNameTable::Parse(big);
  // The two-second bound trips if the blank run before "=" is scanned much worse than linearly.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
  ASSERT_EQ(large.Rows().size(), 2u);
  // The 100 KB blank run collapses and the trailing blank is dropped, so the name is still "x".
  EXPECT_EQ(large.FindSettingName("x")->kind, T);
  EXPECT_EQ(large.FindSettingName("z")->id, 5);
}

// NamesFileCandidates gives three paths built from a root ending in a backslash, in the order
// shown. IsFullFolderPath accepts a drive path or a host-and-share path, and rejects the empty,
// relative, drive-relative, rooted-without-drive and bare triple-backslash forms.
TEST(SettingNames, CandidatesAndRoots) {
  const auto c = api::automation::NamesFileCandidates("C:\\srv\\");
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0], "C:\\srv\\API\\Include\\APIConst.inc");
  EXPECT_EQ(c[1], "C:\\srv\\..\\API\\APIConst.inc");
  EXPECT_EQ(c[2], "C:\\srv\\APIConst.inc");
  EXPECT_TRUE(api::automation::IsFullFolderPath("C:\\srv\\"));
  EXPECT_TRUE(api::automation::IsFullFolderPath("\\\\host\\share\\"));
  for (const char* relative : {"", "srv\\", "C:srv\\", "\\srv\\", "\\\\\\x"})
    EXPECT_FALSE(api::automation::IsFullFolderPath(relative)) << relative;
}

// The committed file is what the tables give, and rows written out here from
// the record layouts are in it with the right id and kind.
TEST(SettingNames, ShippedFileMatchesTables) {
  const char* source = std::getenv("VM_SOURCE_DIR");
  // Without VM_SOURCE_DIR the test fails instead of passing unchecked.
  ASSERT_NE(source, nullptr);
  // The file is read in binary, so its line endings are compared byte for byte with the generated
  // text.
  std::ifstream in(std::string(source) + "/api/sdk/APIConst.inc", std::ios::binary);
  std::stringstream committed;
  committed << in.rdbuf();
  const std::string generated = api::automation::SettingConstantsText();
  // On a mismatch the generated text is written to VM_BINARY_DIR, or else the current folder, and
  // the failure message names that file. The row checks below still run.
  if (committed.str() != generated) {
    const char* binary = std::getenv("VM_BINARY_DIR");
    const std::string fresh = std::string(binary != nullptr ? binary : ".") + "/APIConst.inc";
    std::ofstream(fresh, std::ios::binary) << generated;
    ADD_FAILURE() << "api/sdk/APIConst.inc differs from the tables; the generated file is " << fresh;
  }

  const SettingNameTable table = SettingNameTable::Parse(generated);
  std::set<std::string> names;
  // Every name must occur once: insert's second member is false for a repeat, and the message
  // names it.
  for (const SettingName& row : table.Rows())
    EXPECT_TRUE(names.insert(row.name).second) << row.name;
  struct Expected {
    const char* name;
    std::int32_t id;
    ValueKind kind;
  };
  // Rows written by hand: each name must be found with exactly this id and kind.
  const Expected expected[] = {
      {"config_host_name", 0, T},         {"config_mail_folder", 5, T},      {"config_pop3_port", 25, I},
      {"config_block148", 148, T},        {"config_host_name_alias", 11, T}, {"domain_name", 0, T},
      {"domain_max_message_size", 15, I}, {"domain_date22", 22, D},          {"account_max_message_size", 27, I},
      {"account_date19", 19, D},          {"remote_state_file", 244, T}};
  for (const Expected& e : expected) {
    const SettingName* row = table.FindSettingName(e.name);
    ASSERT_NE(row, nullptr) << e.name;
    EXPECT_EQ(row->id, e.id) << e.name;
    EXPECT_EQ(row->kind, e.kind) << e.name;
  }
  // A plain id lookup returns the first row holding that id in the generated order.
  EXPECT_EQ(table.FindSettingName("5")->name, "config_mail_folder");  // config rows come first
}

}  // namespace
