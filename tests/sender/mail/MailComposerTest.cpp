// The message a Mailer composes, on the host: the address rules, whole
// messages written out by hand, hostile header values, long lines, the
// boundary, unreadable files, and the header encoder against Python's
// email.header. (Dots, line ends and long lists are read back by Python's
// email parser in tests/sender/com/mailer_oracle_test.py.)
#include "sender/mail/MailComposer.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sender/mail/MailDraft.h"
#include "tests/support/oracle.h"

namespace {

using sender::AddressKind;
using sender::MailDraft;

// Files by part index; a missing entry cannot be opened, "FAIL" fails while read.
class Parts final : public sender::PartReader {
 public:
  // Part contents keyed by part index. An index with no entry makes Open return null, and the text
  // "FAIL" selects a source that breaks partway through the read.
  std::map<std::size_t, std::string> files;

  // Looks up the index and returns null for a missing entry, a Failing source for "FAIL", and
  // otherwise a memory source over the stored text.
  std::unique_ptr<core::ByteSource> Open(std::size_t index) override {
    const auto found = files.find(index);
    if (found == files.end()) return nullptr;
    if (found->second == "FAIL") return std::make_unique<Failing>();
    return std::make_unique<core::MemorySource>(found->second, 1000);
  }

 private:
  // Hands out one byte before reporting failure, so the composer sees a read that has started and
  // then breaks, not just an empty file.
  class Failing final : public core::ByteSource {
   public:
    // The first call that asks for at least one byte writes 'x' and returns 1, and every later
    // call returns 0. A zero-size request returns 0 and leaves the state unchanged.
    std::size_t Read(char* buffer, std::size_t size) override {
      if (done_ || size == 0) return 0;
      done_ = true;
      buffer[0] = 'x';
      return 1;
    }
    // Becomes true only after the single byte has been delivered.
    bool Failed() const override { return done_; }

   private:
    bool done_ = false;
  };
};

// Answers 1, 2, 3, ... so a boundary reads "--=12", then "--=34".
sender::RandomSource Counting() {
  // The counter sits behind a shared_ptr captured by value, so every copy of the returned callable
  // advances the same count. Draws 1 and 2 give "--=12", and the next pair gives "--=34".
  auto next = std::make_shared<std::uint32_t>(0);
  return [next] { return ++*next; };
}

// A fixed moment, so that every Date header reads "Sun, 05 Jan 2003 09:04:07" followed by the zone
// passed to Compose.
const core::CivilTime Sunday{2003, 1, 5, 9, 4, 7};

// Seeds the output with "stale" so a refusal must also clear it: on failure the helper checks that
// the output is empty and returns nullopt. Each call builds a fresh Counting(), so the first
// boundary in every message is "--=12".
std::optional<std::string> Compose(const MailDraft& draft, Parts& parts, std::string_view zone = "+0100") {
  std::string out = "stale";
  if (!sender::ComposeMail(draft, Sunday, zone, Counting(), parts, out)) {
    EXPECT_EQ(out, "");
    return std::nullopt;
  }
  return out;
}

// For messages without parts. "refused" replaces nullopt so that a refusal fails the string
// comparison visibly.
std::string Compose(const MailDraft& draft) {
  Parts none;
  return Compose(draft, none).value_or("refused");
}

// The header block's logical lines, continuation lines joined as they stand.
std::vector<std::string> Headers(const std::string& text) {
  std::vector<std::string> lines;
  // The loop stops at the blank line that ends the header block (end == at) or at text with no
  // further CRLF. A continuation line is appended together with its leading blank: "X-Late: a"
  // plus " vvv" gives "X-Late: a vvv".
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    if (end == std::string::npos || end == at) break;
    const std::string line = text.substr(at, end - at);
    // line is never empty here, because the end == at case already left the loop.
    if ((line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
      lines.back() += line;
    } else {
      lines.push_back(line);
    }
    at = end + 2;
  }
  return lines;
}

// Keeps the text before the first ':'. A line with no colon is kept whole, because substr with
// npos runs to the end.
std::vector<std::string> Names(const std::vector<std::string>& headers) {
  std::vector<std::string> names;
  for (const std::string& line : headers)
    names.push_back(line.substr(0, line.find(':')));
  return names;
}

// Every line ends with CRLF, and the only "." line is the end mark.
void ExpectSafeData(const std::string& text, const std::string& what) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A CR must be followed by LF, and an LF must follow a CR, so a bare line end from any field
    // fails at its position.
    const bool paired = text[i] == '\r'   ? i + 1 < text.size() && text[i + 1] == '\n'
                        : text[i] == '\n' ? i > 0 && text[i - 1] == '\r'
                                          : true;
    ASSERT_TRUE(paired) << what << " at " << i;
  }
  // The first "\r\n.\r\n" must be the final five characters; an earlier dot line would end the
  // SMTP data too soon.
  EXPECT_EQ(text.find("\r\n.\r\n"), text.size() - 5) << what;
}

MailDraft Basic() {
  MailDraft draft;
  draft.fromName = "Ann";
  draft.fromAddress = "a@x.org";
  draft.subject = "Hi";
  sender::AddAddress(draft, AddressKind::To, "b@x.org", "Bob");
  sender::AddAddress(draft, AddressKind::To, "c@x.org", "");
  draft.bodyText = ".first\nline";
  return draft;
}

TEST(MailDraft, AddressRules) {
  const struct {
    AddressKind kind;
    std::string email, name, recipients, entry;  // entry: "" when no list changes
  } rows[] = {
      {AddressKind::To, "b@x.org", "Bob", "<b@x.org>;", "Bob <b@x.org>"},
      {AddressKind::To, "Bob", "b@x.org", "<b@x.org>;", "Bob <b@x.org>"},  // swapped
      {AddressKind::To, "", "b@x.org", "<b@x.org>;", "<b@x.org>"},
      {AddressKind::To, "Bob <b@x.org>", "", "<b@x.org>;", "<b@x.org>"},
      {AddressKind::To, " b@x.org (desk) ", "", "<b@x.org (desk)>;", "<b@x.org (desk)>"},
      {AddressKind::To, "b@x.org>", "", "b@x.org>;", "b@x.org>"},
      {AddressKind::To, "b@x\r\nRSET", "", "<b@x\r\nRSET>;", "<b@x\r\nRSET>"},  // the envelope refuses it
      {AddressKind::Cc, "c@x.org", "Cy", "<c@x.org>;", "Cy <c@x.org>"},
      {AddressKind::Bcc, "d@x.org", "Di", "<d@x.org>;", ""},
      {AddressKind::ReplyTo, "r@x.org", "Re", "", "Re <r@x.org>"},
      // Display names a reader must not split: specials quoted, '"' and "\"
      // escaped; outside ASCII encoded words; atoms, encoded words and one
      // quoted-string as they are.
      {AddressKind::To, "b@x.org", "Doe, John", "<b@x.org>;", "\"Doe, John\" <b@x.org>"},
      {AddressKind::Cc, "c@x.org", " Team: ops ", "<c@x.org>;", "\"Team: ops\" <c@x.org>"},
      {AddressKind::ReplyTo, "r@x.org", "J. \"Jo\" \\ Doe", "", "\"J. \\\"Jo\\\" \\\\ Doe\" <r@x.org>"},
      {AddressKind::To, "b@x.org", "\"Doe, John\"", "<b@x.org>;", "\"Doe, John\" <b@x.org>"},
      {AddressKind::To, "b@x.org", "=?utf-8?Q?J=c3=bcrgen?= Ex", "<b@x.org>;", "=?utf-8?Q?J=c3=bcrgen?= Ex <b@x.org>"},
      {AddressKind::To, "b@x.org", "M\xc3\xbcller, Ann", "<b@x.org>;", "=?utf-8?Q?M=c3=bcller=2c_Ann?= <b@x.org>"},
      {AddressKind::To, "b@x.org", "=?UTF-8?b?SsO8cmdlbg==?=", "<b@x.org>;", "=?UTF-8?b?SsO8cmdlbg==?= <b@x.org>"},
      // What only looks like an encoded word is quoted: bare, the address
      // inside would be the one a reader finds.
      {AddressKind::To, "b@x.org", "=?x?q?a<evil@x.org>?=", "<b@x.org>;", "\"=?x?q?a<evil@x.org>?=\" <b@x.org>"},
      {AddressKind::To, "b@x.org", "=?x?q?a,evil@x.org?=", "<b@x.org>;", "\"=?x?q?a,evil@x.org?=\" <b@x.org>"},
      {AddressKind::Cc, "c@x.org", "=?x?b?evil@x.org?=", "<c@x.org>;", "\"=?x?b?evil@x.org?=\" <c@x.org>"},
      {AddressKind::To, "b@x.org", "=?x?q?\"<e@x.org>?=", "<b@x.org>;", "\"=?x?q?\\\"<e@x.org>?=\" <b@x.org>"},
  };
  // Bcc changes only the recipients string, and Reply-To changes only its visible list. Every
  // other kind changes both.
  for (const auto& row : rows) {
    MailDraft draft;
    sender::AddAddress(draft, row.kind, row.email, row.name);
    EXPECT_EQ(draft.recipients, row.recipients) << row.email;
    std::vector<std::string> all;
    // Gathers all three visible lists, so an entry that landed in the wrong list appears as an
    // extra element.
    for (const auto* list : {&draft.toList, &draft.ccList, &draft.replyToList})
      all.insert(all.end(), list->begin(), list->end());
    EXPECT_EQ(all, row.entry.empty() ? std::vector<std::string>{} : std::vector<std::string>{row.entry}) << row.email;
    // Bcc falls through to toList here. Its empty entry makes the expected size 0.
    const auto& expected = row.kind == AddressKind::Cc        ? draft.ccList
                           : row.kind == AddressKind::ReplyTo ? draft.replyToList
                                                              : draft.toList;
    EXPECT_EQ(expected.size(), row.entry.empty() ? 0u : 1u) << row.email;
  }
  MailDraft draft;
  // The header is trimmed and its trailing CRLF dropped, giving "X-A: 1". The blank value is
  // accepted, but the final list check shows it adds nothing.
  EXPECT_TRUE(sender::AddCustomHeader(draft, "  X-A: 1 \r\n"));
  EXPECT_TRUE(sender::AddCustomHeader(draft, " \t "));
  // No "Name: value": the header block would end there.
  for (const char* refused : {"NoColonHere", ": x", "X A: 1", "X-\xe9: 1", "X\r\nY: 1"})
    EXPECT_FALSE(sender::AddCustomHeader(draft, refused)) << refused;
  EXPECT_EQ(draft.customHeaders, std::vector<std::string>{"X-A: 1"});
}

TEST(MailComposer, WholeMessages) {
  // Header order is Date, MIME-Version, Subject, From, To, Content-Type. The body gets
  // dot-stuffing, CRLF line ends and a closing CRLF before the end mark.
  EXPECT_EQ(Compose(Basic()),
            "Date: Sun, 05 Jan 2003 09:04:07 +0100\r\n"
            "MIME-Version: 1.0\r\n"
            "Subject: Hi\r\n"
            "From: Ann <a@x.org>\r\n"
            "To: Bob <b@x.org>, <c@x.org>\r\n"
            "Content-Type: text/plain\r\n"
            "\r\n"
            "..first\r\n"
            "line\r\n"
            "\r\n"
            ".\r\n");

  MailDraft draft;
  draft.fromAddress = "a@x.org";
  draft.subject = "S";
  draft.isHtml = true;
  draft.charset = "utf-8";
  draft.contentTransferEncoding = "8bit";
  draft.bodyText = "<p>hi</p>";
  sender::AddAddress(draft, AddressKind::Cc, "c@x.org", "");
  sender::AddAddress(draft, AddressKind::Bcc, "d@x.org", "");
  sender::AddAddress(draft, AddressKind::ReplyTo, "r@x.org", "R");
  sender::AddCustomHeader(draft, "X-Tag: one");
  // Only the last path component, after '\\' or '/', becomes the part's name parameter. Content-ID
  // appears only for the part that has one.
  draft.parts = {{"C:\\docs\\a b.txt", ""}, {"img/logo.png", "<logo@x>"}};
  Parts parts;
  // Part 1 holds 55 'x' bytes. Base64 turns 54 of them into one 72-character line (18 groups of
  // "xxx" -> "eHh4"), and the last byte becomes "eA==".
  parts.files = {{0, "abc"}, {1, std::string(55, 'x')}};
  std::string x72;
  for (int i = 0; i < 18; ++i)
    x72 += "eHh4";
  // The zone text is copied into the Date header as given, here "-0000".
  EXPECT_EQ(Compose(draft, parts, "-0000"),
            "Date: Sun, 05 Jan 2003 09:04:07 -0000\r\n"
            "MIME-Version: 1.0\r\n"
            "Subject: S\r\n"
            "From: <a@x.org>\r\n"
            "Cc: <c@x.org>\r\n"
            "Reply-To: R <r@x.org>\r\n"
            "Content-Type: multipart/mixed; boundary=\"--=12\"\r\n"
            "X-Tag: one\r\n"
            "\r\n"
            "----=12\r\n"
            "Content-Type: text/html; charset=\"utf-8\"\r\n"
            "Content-Transfer-Encoding: 8bit\r\n"
            "\r\n"
            "<p>hi</p>\r\n"
            "\r\n"
            "----=12\r\n"
            "Content-Type: application/octet-stream; name=\"a b.txt\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "\r\n"
            "YWJj\r\n"
            "\r\n"
            "----=12\r\n"
            "Content-Type: application/octet-stream; name=\"logo.png\"\r\n"
            "Content-Transfer-Encoding: base64\r\n"
            "Content-ID: <logo@x>\r\n"
            "\r\n" +
                x72 +
                "\r\n"
                "eA==\r\n"
                "\r\n"
                "----=12--\r\n"
                ".\r\n");

  // An empty FromAddress, and an empty part.
  draft = MailDraft{};
  // The comma forces the display name into quotes, and the empty address still gives "<>".
  draft.fromName = "No, body";
  draft.parts = {{"empty.bin", ""}};
  parts.files = {{0, ""}};
  const std::string text = Compose(draft, parts).value_or("");
  EXPECT_NE(text.find("\r\nFrom: \"No, body\" <>\r\n"), std::string::npos);
  // An empty file produces no base64 lines: its blank separator is followed directly by the
  // closing boundary.
  EXPECT_NE(text.find("base64\r\n\r\n\r\n----=12--\r\n.\r\n"), std::string::npos);
}

TEST(MailComposer, HeaderValuesCarryNoLineBreak) {
  using namespace std::string_literals;
  // The s suffix keeps the embedded NUL and "y"; a plain literal would stop at the NUL.
  const std::string evil = "x\r\nBcc: v@x.org\r\n\r\nbody\n\0y"s;
  const struct {
    const char* what;
    std::function<void(MailDraft&)> set;
    // Set only for rows where the composer places the value in the top header block itself, adding
    // one header name beyond the six fixed ones.
    const char* extra = nullptr;  // the header the value adds to the top block, if any
  } rows[] = {
      {"subject", [&](MailDraft& d) { d.subject = evil; }},
      {"from name", [&](MailDraft& d) { d.fromName = evil; }},
      {"from address", [&](MailDraft& d) { d.fromAddress = evil; }},
      {"list entry", [&](MailDraft& d) { sender::AddAddress(d, AddressKind::To, "e@x.org", evil); }},
      {"charset", [&](MailDraft& d) { d.charset = evil; }},
      {"transfer encoding", [&](MailDraft& d) { d.contentTransferEncoding = evil; }, "Content-Transfer-Encoding"},
      {"custom header", [&](MailDraft& d) { sender::AddCustomHeader(d, "X-A: " + evil); }, "X-A"},
      {"part name",
       [&](MailDraft& d) {
         d.parts = {{evil, ""}};
       }},
      {"content id",
       [&](MailDraft& d) {
         d.parts = {{"f", evil}};
       }},
  };
  // Every row starts from Basic. A part file 0 is always available, but it is used only by rows
  // that set parts.
  for (const auto& row : rows) {
    MailDraft draft = Basic();
    row.set(draft);
    Parts parts;
    parts.files = {{0, "data"}};
    const std::string text = Compose(draft, parts).value_or("");
    ExpectSafeData(text, row.what);
    std::vector<std::string> names = {"Date", "MIME-Version", "Subject", "From", "To", "Content-Type"};
    if (row.extra != nullptr) names.push_back(row.extra);
    // The names must match exactly, so a smuggled "Bcc" or a broken-off line would show up as an
    // extra or altered name.
    EXPECT_EQ(Names(Headers(text)), names) << row.what;
    if (!draft.parts.empty()) {
      // The part's own header block.
      const std::size_t part = text.find("----=12\r\nContent-Type: application");
      ASSERT_NE(part, std::string::npos) << row.what;
      // Each part has a Content-Type and a Content-Transfer-Encoding, plus Content-ID when one is
      // set: 2 or 3 headers.
      EXPECT_EQ(Names(Headers(text.substr(part + 9))).size(), draft.parts[0].contentId.empty() ? 2u : 3u) << row.what;
    }
  }
}

TEST(MailComposer, LongLines) {
  // An unbreakable run stays whole; a breakable line never passes 998.
  MailDraft draft = Basic();
  // "X-Long" holds 1200 characters with no blank, so it cannot be folded and must stay whole.
  // "X-Late" can fold at its blanks: the second line is " " plus 990 'v', 991 characters, under
  // the 998 limit.
  sender::AddCustomHeader(draft, "X-Long: " + std::string(1200, 'u'));
  sender::AddCustomHeader(draft, "X-Late: a " + std::string(990, 'v') + " b " + std::string(10, 'w'));
  const std::string text = Compose(draft);
  EXPECT_NE(text.find("\r\nX-Long: " + std::string(1200, 'u') + "\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nX-Late: a\r\n " + std::string(990, 'v') + "\r\n b " + std::string(10, 'w') + "\r\n"),
            std::string::npos);

  // 998 octets is no reason to encode.
  draft = Basic();
  // Exactly 998 characters is the largest line allowed, so the body must keep its default encoding
  // rather than switch to quoted-printable.
  draft.bodyText = std::string(998, 'k');
  EXPECT_EQ(Compose(draft).find("quoted-printable"), std::string::npos);
}

TEST(MailComposer, BoundaryPartsAndUnreadableFiles) {
  MailDraft draft = Basic();
  // The body contains the first boundary line "----=12", so the composer must draw again; the test
  // then expects "--=34". The charset's quote and backslash must be escaped in the quoted
  // parameter.
  draft.bodyText = "quoting ----=12 here";
  draft.charset = "x\"\\y";
  // A name outside ASCII: its UTF-16 form in RFC 2231's, beside an ASCII one.
  draft.parts = {{"dir/say \"hi\" x.bin", "id@x"},
                 {"C:\\a\\b\\it's.txt", ""},
                 {"C:\\a\\????.bin", "", L"C:\\a\\\u0444\u0430\u0439\u043b \"1\".bin"}};
  Parts parts;
  // Part 0 is non-text bytes, part 1 would read as an end mark if sent raw, and part 2 is empty.
  parts.files = {{0, std::string(100, '\xff')}, {1, ".\n"}, {2, ""}};
  const std::string text = Compose(draft, parts).value_or("");
  ExpectSafeData(text, "parts");
  EXPECT_NE(text.find("boundary=\"--=34\""), std::string::npos);
  EXPECT_NE(text.find("charset=\"x\\\"\\\\y\"\r\n"), std::string::npos);
  EXPECT_NE(text.find("name=\"say \\\"hi\\\" x.bin\""), std::string::npos);
  EXPECT_NE(text.find("name=\"it's.txt\"\r\nContent-Transfer-Encoding"), std::string::npos);
  EXPECT_NE(text.find("\r\nContent-ID: id@x\r\n"), std::string::npos);
  EXPECT_NE(
      text.find("name=\"____ \\\"1\\\".bin\"\r\n"
                "Content-Disposition: attachment;\r\n filename*=utf-8''%D1%84%D0%B0%D0%B9%D0%BB%20%221%22.bin\r\n"),
      std::string::npos);

  // "missing" gives part 1 no file, so Open returns null, while "FAIL" breaks during the read.
  // Either way the whole message is refused and the output emptied.
  for (const std::string broken : {"missing", "FAIL"}) {
    Parts some;
    some.files = {{0, "fine"}};
    if (broken == "FAIL") some.files[1] = "FAIL";
    EXPECT_EQ(Compose(draft, some), std::nullopt) << broken;
  }
}

TEST(MailComposer, EncodeHeaderAndQuotedPrintable) {
  // Treats bytes 0x81 to 0x9F as lead bytes. The unary + turns the capture-less lambda into the
  // function pointer passed below.
  const auto lead = [](unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; };
  const struct {
    std::string text, charset, encoded;
    bool dbcs = false;
  } rows[] = {
      {"", "",
       "=?us-ascii?Q?"
       "?="},
      {"a=b", "", "=?us-ascii?Q?a=3db?="},
      {"a b_c?\t", "iso-8859-1", "=?iso-8859-1?Q?a_b=5fc=3f=09?="},
      {"\xe9\x7f~", " iso-8859-1 ", "=?iso-8859-1?Q?=e9=7f~?="},
      {"x", "a b?=c", "=?abc?Q?x?="},
      // 60 characters fit one word of 75 beside "=?us-ascii?Q?" and "?=".
      {std::string(60, 'x'), "", "=?us-ascii?Q?" + std::string(60, 'x') + "?="},
      {std::string(61, 'x'), "", "=?us-ascii?Q?" + std::string(60, 'x') + "?= =?us-ascii?Q?x?="},
      // A three-byte UTF-8 character (9 encoded) is never split.
      {std::string(55, 'y') + "\xe2\x82\xac", "UTF-8",
       "=?UTF-8?Q?" + std::string(55, 'y') + "?= =?UTF-8?Q?=e2=82=ac?="},
      // A double-byte character of the code page neither.
      {std::string(56, 'z') + "\x82\xa0", "shift_jis",
       "=?shift_jis?Q?" + std::string(56, 'z') + "?= =?shift_jis?Q?=82=a0?=", true},
      {std::string(56, 'z') + "\x82\xa0", "shift_jis",
       "=?shift_jis?Q?" + std::string(56, 'z') + "=82?= =?shift_jis?Q?=a0?="},
  };
  // "=?UTF-8?Q?" plus 55 'y' plus 9 encoded characters plus "?=" would be 76, so all three bytes
  // move to a new word. In shift_jis, "=?shift_jis?Q?" plus 56 'z' leaves room for one "=82" only,
  // so the pair moves together only when the lead test is given.
  for (const auto& row : rows) {
    EXPECT_EQ(sender::EncodeHeader(row.text, row.charset, row.dbcs ? +lead : nullptr), row.encoded) << row.text;
  }

  // '=' becomes =3D, and a space before a line end becomes =20. A tab at the very end becomes =09,
  // a bare LF becomes CRLF, and a tab inside the line is kept.
  EXPECT_EQ(sender::QuotedPrintable("a=b\ttab \nlast \t"), "a=3Db\ttab=20\r\nlast =09");
  // After 75 characters a soft break "=" fills the line to 76. The lone CR at the end becomes a
  // CRLF.
  EXPECT_EQ(sender::QuotedPrintable(std::string(80, 'q') + "\r"),
            std::string(75, 'q') + "=\r\n" + std::string(5, 'q') + "\r\n");
  // 74 characters plus "=E9" would be 77, so the soft break comes before the first encoded byte.
  EXPECT_EQ(sender::QuotedPrintable(std::string(74, 'q') + "\xe9\xe9"), std::string(74, 'q') + "=\r\n=E9=E9");
}

// Python's email.header reads every text back; words stay within 75
// characters and hold no blank.
TEST(MailComposer, EncodeHeaderAgainstPython) {
  // A fixed seed keeps the 2000 texts identical from run to run.
  std::mt19937 random(2047);
  std::vector<std::string> texts, lines;
  for (const char* charset : {"iso-8859-1", "utf-8"}) {
    for (int i = 0; i < 1000; ++i) {
      std::string text;
      // Texts run from 0 to 159 bytes. A multi-byte character can carry a UTF-8 text a few bytes
      // past length.
      const std::size_t length = random() % 160;
      while (text.size() < length) {
        if (std::string_view(charset) == "iso-8859-1") {
          text.push_back(static_cast<char>(random() % 256));
          continue;
        }
        // A code point of one to four bytes.
        const std::uint32_t ranges[] = {0x80, 0x800, 0x10000, 0x110000};
        // A range is picked first and then a value below its bound, so longer encodings are not
        // swamped by four-byte ones. Surrogates cannot appear in UTF-8 and are replaced with 'x'.
        std::uint32_t c = random() % ranges[random() % 4];
        if (c >= 0xD800 && c < 0xE000) c = 'x';
        if (c < 0x80) {
          text += static_cast<char>(c);
        } else if (c < 0x800) {
          text += {static_cast<char>(0xC0 | (c >> 6)), static_cast<char>(0x80 | (c & 63))};
        } else if (c < 0x10000) {
          text += {static_cast<char>(0xE0 | (c >> 12)), static_cast<char>(0x80 | ((c >> 6) & 63)),
                   static_cast<char>(0x80 | (c & 63))};
        } else {
          text += {static_cast<char>(0xF0 | (c >> 18)), static_cast<char>(0x80 | ((c >> 12) & 63)),
                   static_cast<char>(0x80 | ((c >> 6) & 63)), static_cast<char>(0x80 | (c & 63))};
        }
      }
      const std::string encoded = sender::EncodeHeader(text, charset);
      std::size_t wordStart = 0;
      // Reaching at == size closes the last word. Every blank-separated word must be a whole
      // encoded word of at most 75 characters.
      for (std::size_t at = 0; at <= encoded.size(); ++at) {
        if (at < encoded.size() && encoded[at] != ' ') continue;
        const std::string word = encoded.substr(wordStart, at - wordStart);
        EXPECT_LE(word.size(), 75u) << word;
        EXPECT_TRUE(word.starts_with("=?") && word.ends_with("?=")) << word;
        wordStart = at + 1;
      }
      texts.push_back(text);
      // Each line sent to the script is the hex of the original bytes, a tab, then the encoded
      // text. Hex keeps arbitrary bytes intact across the script boundary.
      lines.push_back(testing_support::Hex(reinterpret_cast<const unsigned char*>(text.data()), text.size()) + "\t" +
                      encoded);
    }
  }
  const std::vector<std::string> decoded =
      testing_support::RunPythonOracle("tests/sender/mail/mail_oracle.py", "decode", lines);
  // One decoded line per text, in order. Each must equal the hex of the bytes that were encoded.
  ASSERT_EQ(decoded.size(), texts.size());
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_EQ(decoded[i],
              testing_support::Hex(reinterpret_cast<const unsigned char*>(texts[i].data()), texts[i].size()))
        << lines[i];
  }
}

}  // namespace
