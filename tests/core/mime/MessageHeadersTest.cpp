// The shared line reader and the header-block readers and writer.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/mime/MessageHeaders.h"

namespace core {
namespace {

using namespace std::literals;

// An input and the one value it must yield; the file-name rows checked against Python use it.
struct Pair {
  std::string_view in;
  std::string_view out;
};

// Every line of the data joined by "|", read in chunks of the given size.
std::string Lines(std::string_view data, std::size_t chunk) {
  // The source hands out the data in pieces of chunk bytes, so a CR and its LF can arrive in
  // different reads.
  MemorySource source(data, chunk);
  LineReader reader(source);
  std::string all, line;
  // Lines come back without their endings, and the "|" after each one keeps empty lines visible:
  // "\n\n" gives "||".
  while (reader.ReadLine(line))
    all += line + "|";
  return all;
}

// CR, LF and CRLF each end one line, so "a\r\r\nb" gives "a||b|": the lone CR ends "a" and the
// CRLF ends an empty line. "a\n\rb" also holds an empty line, because LF then CR are two endings.
// An empty input yields no line, and a last line without an ending still counts.
TEST(LineReader, CrLfAndCrlfEndLinesOnAnyBlockEdge) {
  const struct {
    std::string_view data;
    std::string_view lines;
  } rows[] = {
      {"a\r\nb\nc\rd", "a|b|c|d|"},
      {"a\r\r\nb", "a||b|"},
      {"\n\n", "||"},
      {"\r\n\r\n", "||"},
      {"x", "x|"},
      {"", ""},
      {"a\r", "a|"},
      {"a\n\rb\r\n", "a||b|"},
  };
  // Each row is read with chunk sizes 0 to 3, so the result must not depend on where the source
  // splits the bytes.
  for (const auto& row : rows)
    for (std::size_t chunk : {0, 1, 2, 3})
      EXPECT_EQ(Lines(row.data, chunk), row.lines) << row.data << " chunk " << chunk;
}

TEST(LineReader, LimitsPiecesAndHeaderBudget) {
  MemorySource source("abcdef\nxyz\r\nabcdefg\n");
  LineReader reader(source);
  std::string line, seen;
  // With a limit of 3, "abcdef" comes back as "abc" with Cut() set, and the rest of that line is
  // dropped: the next read yields "xyz", not "def".
  for (int i = 0; i < 2 && reader.ReadLine(line, 3); ++i)
    seen += line + (reader.Cut() ? "~|" : "|");  // "~": cut at the limit
  // ReadPiece hands out a long line in pieces of at most 4, and LineEnded() marks the last piece,
  // so "abcdefg" reads as "abcd" then "efg".
  while (reader.ReadPiece(line, 4))
    seen += line + (reader.LineEnded() ? "|" : "+");
  EXPECT_EQ(seen, "abc~|xyz|abcd+efg|");

  // 2,048 lines are kept of a header block, the 2,049th is not.
  HeaderBudget budget;
  int taken = 0;
  // Each Take stands for one short line, so the line count runs out before the character count
  // does.
  for (int i = 0; i < 2049; ++i)
    taken += budget.Take(4) ? 1 : 0;
  EXPECT_EQ(taken, 2048);
  // 65,535 characters with the CRLFs; once a line is refused, so are the later ones.
  HeaderBudget characters;
  // Each line is counted with its CRLF: 65,531 + 2 = 65,533 fits, but one more character gives
  // 65,533 + 1 + 2 = 65,536, which is past 65,535.
  EXPECT_TRUE(characters.Take(65531));
  EXPECT_FALSE(characters.Take(1));
  HeaderBudget sticky;
  // 65,534 + 2 = 65,536 is refused; a later Take(0), which would need only 2, is refused all the
  // same.
  EXPECT_FALSE(sticky.Take(65534));
  EXPECT_FALSE(sticky.Take(0));
}

// The value comes from the first line whose name matches without regard to case, looked for only
// up to the empty line that ends the header block.
TEST(ReadHeaderValue, FirstMatchInTheHeaderBlock) {
  const std::string_view message =
      "From: a@b\r\nsubject:  Hello\r\n World\r\n\tagain\r\nSubject: second\r\nX-Empty:\r\n\r\nLate: body\r\n";
  const struct {
    std::string_view name;
    std::string_view value;
  } rows[] = {
      {"Subject: ", "Hello World\tagain"},  // unfolded as Python's email package does
      {"FROM:", "a@b"},
      {"X-Empty: ", ""},
      {"Late: ", ""},  // stands after the header block
      {"Missing: ", ""},
      {"", ""},
  };
  for (const auto& row : rows) {
    MemorySource source(message, 5);
    LineReader reader(source);
    EXPECT_EQ(ReadHeaderValue(reader, row.name), row.value) << row.name;
  }
  // A 300-character value comes back from ReadMessageHeader cut to 255 characters.
  const std::string longLine = "Subject: " + std::string(300, 'x');
  MemorySource longValue(longLine);
  LineReader reader(longValue);
  EXPECT_EQ(ReadMessageHeader(reader, "Subject: ").size(), 255u);
  // Past 2,048 lines the block is still read to its empty line.
  std::string late;
  // 2,100 lines overrun the 2,048-line budget, yet the Subject line after them is still found.
  for (int i = 0; i < 2100; ++i)
    late += "Received: x\r\n";
  late += "Subject: late\r\n\r\n";
  MemorySource lateSource(late);
  LineReader lateReader(lateSource);
  EXPECT_EQ(ReadHeaderValue(lateReader, "Subject: "), "late");
}

TEST(ReplaceHeaderLines, ReplacesOrAddsInTheHeaderOnly) {
  std::string longIn, longOut;  // a header block of 2,100 lines and 70 KB
  for (int i = 0; i < 2100; ++i) {
    longIn += "R: " + std::string(32, 'r') + "\n";
    longOut += "R: " + std::string(32, 'r') + "\r\n";
  }
  longIn += "\nbody";
  longOut += "X-Flag: yes\r\n\r\nbody\r\n";
  const struct {
    std::string_view in;
    std::string_view name;
    std::string_view value;
    bool add;
    std::string_view out;
  } rows[] = {
      {"A: 1\nSubject: old\n folded\nB: 2\n\nSubject: body\n", "Subject: ", " new ", false,
       "A: 1\r\nSubject: new\r\nB: 2\r\n\r\nSubject: body\r\n"},
      {"A: 1\r\n\r\nSubject: body", "Subject: ", "new", true, "A: 1\r\nSubject: new\r\n\r\nSubject: body\r\n"},
      {"A: 1\r\n\r\nSubject: body", "Subject: ", "new", false, "A: 1\r\n\r\nSubject: body\r\n"},
      {"A: 1", "X-Flag: ", "yes", true, "A: 1\r\nX-Flag: yes\r\n"},  // all header: added at the end
      {"A: 1\r\n", "A: ", "one\r\nRCPT TO:<x@y>", false, "A: one  RCPT TO:<x@y>\r\n"},
      {"a: 1\r\na: 2\r\n", "A:", "3", false, "A:3\r\na: 2\r\n"},
      {longIn, "X-Flag: ", "yes", true, longOut},
  };
  // Each row is read in chunks of 3. Output lines all end in CRLF, including a last body line that
  // had none. The replaced header's folded lines go, its value is trimmed, and a CRLF inside the
  // value becomes two spaces, so it cannot start a line of its own. Only the first of two matching
  // lines is replaced, written with the caller's name. With add set and no match, the line goes
  // just before the empty line, or at the end of a text that is all header.
  for (const auto& row : rows) {
    MemorySource source(row.in, 3);
    LineReader reader(source);
    std::string out;
    StringSink sink(out);
    ASSERT_TRUE(ReplaceHeaderLines(reader, sink, row.name, row.value, row.add));
    EXPECT_EQ(out, row.out) << row.in;
  }
  MemorySource source("A: 1\r\n");
  LineReader reader(source);
  std::string out;
  StringSink sink(out);
  // A name of blanks only is refused, and ReplaceHeaderLines returns false.
  EXPECT_FALSE(ReplaceHeaderLines(reader, sink, "  ", "x", true));
}

// The record's fields joined by "|", then the line after the block.
std::string PartSummary(std::string_view text, std::optional<std::string_view> pending) {
  MemorySource source(text);
  LineReader reader(source);
  // The line read after parsing shows where the reader stopped. headerText must begin like the
  // pending line when one is given, and otherwise like the text itself.
  MimePartHeaders p;
  ParseMimePartHeaders(reader, p, pending);
  std::string next;
  reader.ReadLine(next);
  EXPECT_EQ(p.headerText.substr(0, 6), (pending ? *pending : text).substr(0, 6));
  return p.type + "/" + p.subtype + "|" + p.transferEncoding + "|" + p.charset + "|" + p.contentId + "|" + p.fileName +
         "|" + p.boundary + "|" + next;
}

TEST(ParseMimePartHeaders, FieldsContinuationsAndDisposition) {
  // Past 2,048 lines, a type line of 70 KB and an encoding after it.
  std::string late;
  // A 70,000-character type line after 2,100 lines is still parsed: its type, its name parameter
  // and the encoding line after it all come through.
  for (int i = 0; i < 2100; ++i)
    late += "X-A: n\r\n";
  late += "Content-Type: a/b; x=\"" + std::string(70000, 'y') +
          "\"; name=\"late.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\nbody\r\n";
  const struct {
    std::optional<std::string_view> pending;
    std::string_view text;
    std::string_view summary;
  } rows[] = {
      {std::nullopt,
       "Content-Type: Text/Plain;\r\n\tcharset=\"iso-8859-1\";\r\ncontent-transfer-encoding:  Quoted-Printable \r\n"
       "Content-ID: <id@x>\r\nContent-Disposition: attachment; filename=\"final.txt\"\r\n\r\nbody\r\n",
       "TEXT/PLAIN|Quoted-Printable|iso-8859-1|<id@x>|final.txt||body"},
      {std::nullopt, "Content-Type: text/plain;\r\n name=\"=?utf-8?q?r=C3=A9sum=C3=A9_1.txt?=\"\r\n\r\n",
       "TEXT/PLAIN||||r\303\251sum\303\251 1.txt||"},
      {"Content-Type: multipart/mixed; boundary=b1", "Content-Disposition: inline\r\n\r\n", "MULTIPART/MIXED|||||b1|"},
      {std::nullopt, "Content-Disposition: attachment;\r\n filename=\"=?utf-8?q?a_b.txt?=\"\r\nX: 1\r\n\r\n",
       "/ATTACHMENT||||a b.txt||"},
      {std::nullopt, late, "A/B|base64|||late.bin||body"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(PartSummary(row.text, row.pending), row.summary) << row.text;
}

// Rows printed by tests/core/mime/oracle.py (get_filename()).
TEST(ParseMimePartHeaders, FileNamesAgainstPython) {
  // A filename* value is decoded from its charset, and a character with no Latin-1 form becomes
  // "?". Numbered sections join in number order, not in the order they stand. A plain filename
  // wins over filename*. A name folded inside quotes loses only its line break. An empty charset
  // still decodes the percent escapes.
  const Pair rows[] = {
      {"Content-Disposition: attachment; filename*=utf-8''%C3%A9t%C3%A9.txt\r\n"sv, "\351t\351.txt"sv},
      {"Content-Disposition: attachment; filename*=UTF-8'en'a%20b%E4%B8%ADc.txt\r\n"sv, "a b?c.txt"sv},
      {"Content-Type: text/plain; name*=iso-8859-1''caf%E9.txt\r\n"sv, "caf\351.txt"sv},
      {"Content-Disposition: attachment;\r\n filename*1=\"second.txt\";\r\n filename*0=\"first-\"\r\n"sv,
       "first-second.txt"sv},
      {"Content-Type: application/pdf;\r\n name*0*=utf-8''%C3%A9;\r\n name*1=\"t\"; name*2*=%C3%A9.pdf\r\n"sv,
       "\351t\351.pdf"sv},
      {"Content-Disposition: attachment; filename=\"plain.txt\"; filename*=utf-8''other.txt\r\n"sv, "plain.txt"sv},
      {"Content-Disposition: attachment; filename=\"a very long\r\n name.txt\"\r\n"sv, "a very long name.txt"sv},
      {"Content-Disposition: attachment; filename*=''no%20charset.txt\r\n"sv, "no charset.txt"sv},
  };
  for (const auto& row : rows) {
    // The added CRLF ends the header block with an empty line; reading in chunks of 7 puts piece
    // edges inside the parameters.
    const std::string block = std::string(row.in) + "\r\n";
    MemorySource source(block, 7);
    LineReader reader(source);
    MimePartHeaders p;
    ParseMimePartHeaders(reader, p);
    EXPECT_EQ(p.fileName, row.out) << row.in;
  }
}

TEST(HeaderLimits, TenMegabytesWithoutALineBreakEndQuickly) {
  // 10u << 20 makes 10,485,760 characters on one line; the time check at the end covers this parse
  // and both that follow.
  const std::string header = "Subject: " + std::string(10u << 20, 'x');
  const auto start = std::chrono::steady_clock::now();
  MemorySource source(header);
  LineReader reader(source);
  // The value is kept to HeaderLineBound minus the 9 characters of "Subject: ".
  EXPECT_EQ(ReadHeaderValue(reader, "Subject: "), std::string(HeaderLineBound - 9, 'x'));  // kept to the bound
  MemorySource again(header);
  LineReader partReader(again);
  MimePartHeaders part;
  ParseMimePartHeaders(partReader, part);
  EXPECT_TRUE(part.headerText.empty());
  // Thousands of name sections, numbered backwards.
  std::string sections = "Content-Disposition: attachment";
  // 3,000 sections numbered from 2999 down to 0, each "x", must join into 3,000 x's in number
  // order.
  for (int i = 2999; i >= 0; --i)
    sections += ";\r\n filename*" + std::to_string(i) + "=x";
  sections += "\r\n\r\n";
  MemorySource many(sections);
  LineReader manyReader(many);
  ParseMimePartHeaders(manyReader, part);
  EXPECT_EQ(part.fileName, std::string(3000, 'x'));
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

}  // namespace
}  // namespace core
