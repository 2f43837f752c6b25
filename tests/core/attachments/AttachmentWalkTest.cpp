// The extraction walk over an in-memory folder: the message structures and
// their edge cases, hostile names, and the collection's operations. The
// expected files are written out here; Python's email package and ripmime
// check the same walk on disk (attach_oracle_test.py).
#include "core/attachments/AttachmentWalk.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/attachments/AttachmentNames.h"
#include "core/attachments/AttachmentObjects.h"
#include "tests/support/memory_folder.h"

namespace core {
namespace {

using testing_support::MemoryFolder;
using testing_support::NoteRecorder;

// Every test extracts into this folder, so expected paths begin with it.
const std::string Folder = "F:\\out\\";

// Runs both passes and lists each noted file as path|name|generated|content;
// the folder must hold exactly the noted files.
std::vector<std::string> Extract(const std::string& message, ExtractionOptions options, MemoryFolder& folder,
                                 NoteRecorder& recorder) {
  // The folder in options is always replaced, so callers set only the other fields.
  options.folder = Folder;
  // Each call of the factory makes a new MemorySource over the whole message.
  const ExtractionOutcome outcome =
      ExtractParts([&] { return std::make_unique<MemorySource>(message, 3000); }, options, folder, recorder);
  // Every message here must be walked through to its end.
  EXPECT_TRUE(outcome.complete);
  std::vector<std::string> listed;
  // Each note becomes path|name|generated|content, and a noted path with no file behind it gives
  // <missing>.
  for (const auto& note : recorder.notes) {
    const std::string* content = folder.Content(note.path);
    listed.push_back(note.path + "|" + note.name + "|" + (note.generated ? "1" : "0") + "|" +
                     (content ? *content : "<missing>"));
  }
  // With each note's file looked up above, equal counts show that no file was written without a
  // note.
  EXPECT_EQ(folder.files.size(), recorder.notes.size()) << "files that were not noted, or noted twice";
  return listed;
}

// Each call gets a fresh folder and recorder, so generated names start again at G1.
std::vector<std::string> Extract(const std::string& message, const ExtractionOptions& options = {}) {
  MemoryFolder folder;
  NoteRecorder recorder;
  return Extract(message, options, folder, recorder);
}

// A captureless lambda converts to this function pointer, so a row can change one field inline.
ExtractionOptions With(void (*change)(ExtractionOptions&)) {
  ExtractionOptions options;
  change(options);
  return options;
}

const std::string UuA59 =
    "M04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!\r\n"
    ".04%!04%!04%!04%!04$ \r\n";  // 45 + 14 bytes: the last line starts with its length character "."

// Builds nested multiparts L1..Ldepth with a named part at level 2 and at the
// innermost level, and one after the nest at level 1.
std::string Nest(int depth) {
  // The message itself is level 1; each loop round opens level i + 1 inside level i.
  std::string m = "Content-Type: multipart/mixed; boundary=\"L1\"\r\n\r\n";
  for (int i = 1; i < depth; ++i) {
    // The shallow part sits inside level 2, before level 3 opens.
    if (i == 2) m += "--L2\r\nContent-Type: text/plain; name=\"shallow.txt\"\r\n\r\nshallow\r\n";
    m += "--L" + std::to_string(i) + "\r\nContent-Type: multipart/mixed; boundary=\"L" + std::to_string(i + 1) +
         "\"\r\n\r\n";
  }
  // The innermost level holds deep.txt; the closers then run from the innermost level up to level
  // 2.
  m += "--L" + std::to_string(depth) + "\r\nContent-Type: text/plain; name=\"deep.txt\"\r\n\r\ndeep\r\n";
  for (int i = depth; i > 1; --i)
    m += "--L" + std::to_string(i) + "--\r\n";
  // after.txt follows level 2's closer, back in level 1.
  return m + "--L1\r\nContent-Type: text/plain; name=\"after.txt\"\r\n\r\nafter\r\n--L1--\r\n";
}

// Each row gives a message, its options and the files the walk must leave, in note order.
TEST(AttachmentWalk, MessagesGiveTheirFiles) {
  const std::string two =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\none\r\n"
      "--b\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\ntwo\r\n--b--\r\n";
  const std::string html =
      "Content-Type: multipart/alternative; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\nplain\r\n"
      "--b\r\nContent-Type: text/html\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n<p>caf=E9=\r\n</p>\r\n"
      "--b--\r\n";
  std::string late;  // 2,100 header lines in front of the message's and the part's types
  for (int i = 0; i < 2100; ++i)
    late += "Received: x\r\n";
  late += "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\n";
  for (int i = 0; i < 2100; ++i)
    late += "X-A: " + std::to_string(i) + "\r\n";
  late += "Content-Disposition: attachment; x=\"" + std::string(70000, 'y') +
          "\"; filename=\"late.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\naGVsbG8g\r\nd29ybGQ=\r\n--b--\r\n";
  // 70 levels pass the 64-level cap that the matching row names.
  const std::string deep = Nest(70);
  // poured runs from level 64's own header line to just before level 63's closer. This is the text
  // the walk must write whole into G1.eml.
  const std::size_t pouredFrom = deep.find("Content-Type: multipart/mixed; boundary=\"L64\"");
  const std::string poured = deep.substr(pouredFrom, deep.find("--L63--") - pouredFrom);
  // A quoted-printable escape that the 64 KB piece edge splits after "=4".
  const std::string split = std::string(65534, 'q') + "=41=\r\nb\r\n";
  struct Row {
    const char* what;
    std::string message;
    ExtractionOptions options;
    std::vector<std::string> files;
  } rows[] = {
      {"filename= wins over name= in one line; base64 across lines",
       "Content-Type: a/b; name=\"n.bin\"; filename=\"f.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "aGVsbG8g\r\nd29ybGQ=\r\n",
       {},
       {"F:\\out\\f.bin|f.bin|0|hello world"}},
      {"a base64 group goes on in the next line; \"=\" ends its own line only",
       "Content-Type: a/b; name=\"g\"\r\nContent-Transfer-Encoding: base64\r\n\r\nTWFuIG\r\nlz\r\nTWE=TWFu\r\naGk=\r\n",
       {},
       {"F:\\out\\g|g|0|Man isMahi"}},
      {"an unnamed text part is written only with ExtractAll", "Content-Type: text/plain\r\n\r\nbody\r\n", {}, {}},
      {"ExtractAll: a generated .tmp name",
       "Content-Type: text/plain\r\n\r\nbody\r\n",
       With([](ExtractionOptions& o) { o.extractAll = true; }),
       {"F:\\out\\G1.tmp|G1.tmp|1|body\r\n"}},
      {"an unnamed HTML part gets a generated name", html, {}, {"F:\\out\\G1.html|G1.html|1|<p>caf\xe9</p>\r\n"}},
      {"... unless SkipUnnamedHtml", html, With([](ExtractionOptions& o) { o.skipUnnamedHtml = true; }), {}},
      {"nested levels end at their own closing delimiter; the epilogue is dropped",
       "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\npreamble\r\n--out\r\n"
       "Content-Type: multipart/alternative; boundary=\"in\"\r\n\r\n--in\r\n"
       "Content-Type: text/plain; name=\"a.txt\"\r\n\r\ninner\r\n--in--\r\ndropped epilogue\r\n--out\r\n"
       "Content-Type: text/plain; name=\"b.txt\"\r\n\r\nouter\r\n--out--  \r\ntrailer\r\n",
       {},
       {"F:\\out\\a.txt|a.txt|0|inner\r\n", "F:\\out\\b.txt|b.txt|0|outer\r\n"}},
      {"an enclosing delimiter ends an inner level left open",
       "Content-Type: multipart/mixed; boundary=\"out\"\r\n\r\n--out\r\n"
       "Content-Type: multipart/mixed; boundary=\"in\"\r\n\r\n--in\r\n"
       "Content-Type: text/plain; name=\"a.txt\"\r\n\r\nfirst\r\n--out\r\n"
       "Content-Type: text/plain; name=\"b.txt\"\r\n\r\nsecond\r\n--out--\r\n",
       {},
       {"F:\\out\\a.txt|a.txt|0|first\r\n", "F:\\out\\b.txt|b.txt|0|second\r\n"}},
      {"... and so does a grandparent's delimiter",
       "Content-Type: multipart/mixed; boundary=\"g\"\r\n\r\n--g\r\n"
       "Content-Type: multipart/mixed; boundary=\"p\"\r\n\r\n--p\r\n"
       "Content-Type: multipart/mixed; boundary=\"c\"\r\n\r\n--c\r\n"
       "Content-Type: text/plain; name=\"a.txt\"\r\n\r\nthird\r\n--g\r\n"
       "Content-Type: text/plain; name=\"b.txt\"\r\n\r\nafter\r\n--g--\r\n",
       {},
       {"F:\\out\\a.txt|a.txt|0|third\r\n", "F:\\out\\b.txt|b.txt|0|after\r\n"}},
      {"64 levels: a multipart below them goes whole into one unlisted file, the outer ones go on",
       deep,
       {},
       {"F:\\out\\shallow.txt|shallow.txt|0|shallow\r\n", "F:\\out\\G1.eml||1|" + poured,
        "F:\\out\\after.txt|after.txt|0|after\r\n"}},
      {"... and a nest within the cap is walked whole",
       Nest(20),
       {},
       {"F:\\out\\shallow.txt|shallow.txt|0|shallow\r\n", "F:\\out\\deep.txt|deep.txt|0|deep\r\n",
        "F:\\out\\after.txt|after.txt|0|after\r\n"}},
      {"an undeclared boundary followed by a Content- line (of 70 KB) splits the message",
       "Subject: none\r\n\r\nintro\r\n--xyz\r\nContent-Type: text/plain; x=\"" + std::string(70000, 'y') +
           "\"; name=\"u.txt\"\r\n\r\nfound\r\n--xyz--\r\n",
       {},
       {"F:\\out\\u.txt|u.txt|0|found\r\n"}},
      {"a boundary-like line without a Content- line stays body text",
       "Content-Disposition: attachment; filename=\"t.txt\"\r\n\r\n--not a boundary\r\n--tok\r\nplain\r\n",
       {},
       {"F:\\out\\t.txt|t.txt|0|--not a boundary\r\n--tok\r\nplain\r\n"}},
      {"two attachments of one name: the second under a unique name in front",
       two,
       {},
       {"F:\\out\\a.txt|a.txt|0|one\r\n", "F:\\out\\G1.a.txt|a.txt|0|two\r\n"}},
      {"encapsulated message: its own headers count",
       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: message/rfc822\r\n\r\n"
       "Subject: inner\r\nContent-Type: text/plain; name=\"m.txt\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "TWFuIGlz\r\n--b--\r\n",
       {},
       {"F:\\out\\m.txt|m.txt|0|Man is"}},
      {"stuffed form: dots removed, a soft break joins, the end mark ends",
       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; name=\"d.txt\"\r\n"
       "Content-Transfer-Encoding: quoted-printable\r\n\r\n..dot=\r\nted\r\n..\r\n--b--\r\n.\r\n--b\r\nnever\r\n",
       With([](ExtractionOptions& o) { o.form = MessageForm::Stuffed; }),
       {"F:\\out\\d.txt|d.txt|0|.dotted\r\n.\r\n"}},
      {"header blocks past 2,048 lines and 64 KB are read to their empty line, a 70 KB line whole",
       late,
       {},
       {"F:\\out\\late.bin|late.bin|0|hello world"}},
      {"a quoted-printable escape split at a piece edge",
       "Content-Type: a/b; name=\"q\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + split,
       {},
       {"F:\\out\\q|q|0|" + std::string(65534, 'q') + "Ab\r\n"}},
      {"a whole .imap file: header skipped, dots kept, a \".\" line is text",
       "00000000000000002A3B4C5D\r\nContent-Type: text/plain; name=\"i.txt\"\r\n\r\n.keep\r\n.\r\nafter\r\n",
       With([](ExtractionOptions& o) { o.form = MessageForm::StoredFile; }),
       {"F:\\out\\i.txt|i.txt|0|.keep\r\n.\r\nafter\r\n"}},
      {"a \"begin\" line inside a base64 body is noted too",
       "Content-Type: a/b; name=\"e.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n"
       "aGk=\r\nbegin 644 u.txt\r\n#86)C\r\n`\r\nend\r\n",
       {},
       {"F:\\out\\e.bin|e.bin|0|hi\x6d\xe8\x22\x9f\xae\x38\xba\xdc\x6d\xf3\xa0\x9e\x9d", "F:\\out\\u.txt||1|abc"}},
      {"inline uuencode of 45 + 14 bytes, stuffed, tagged: into scan\\",
       "Subject: uu\r\n\r\nsee attached\r\nbegin 644 "
       "a.txt\r\nM04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!04%!"
       "\r\n..04%!04%!04%!04%!04$ \r\n`\r\nend\r\n.\r\n",
       With([](ExtractionOptions& o) {
         o.form = MessageForm::Stuffed;
         o.tag = 7;
       }),
       {"F:\\out\\scan\\a.txt||1|" + std::string(59, 'A')}},
      {"a uuencoded file of a MIME attachment's name does not overwrite it",
       "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain; name=\"a.txt\"\r\n\r\n"
       "mime\r\n--b\r\nContent-Type: text/plain\r\n\r\nbegin 644 a.txt\r\n#86)C\r\n`\r\nbegin 600 b\r\n" +
           UuA59 + "END\r\n--b--\r\n",
       {},
       {"F:\\out\\a.txt|a.txt|0|mime\r\n", "F:\\out\\G1.a.txt||1|abc", "F:\\out\\b||1|" + std::string(59, 'A')}},
  };
  // Every row extracts into its own new folder, which is why each expects G1 as its first
  // generated name.
  for (const Row& row : rows)
    EXPECT_EQ(Extract(row.message, row.options), row.files) << row.what;
}

TEST(AttachmentWalk, FilesThatCannotBeMadeOrNotedArePassedOver) {
  const std::string three =
      "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n"
      "--b\r\nContent-Type: a/b; name=\"a\"\r\n\r\nA\r\n--b\r\nContent-Type: a/b; name=\"b\"\r\n\r\nB\r\n"
      "--b\r\nContent-Type: a/b; name=\"c\"\r\n\r\nC\r\n--b--\r\n";
  MemoryFolder folder;
  // Creating "a" is refused, so it never shows in created.
  folder.refused.insert("f:\\out\\a");
  NoteRecorder recorder;
  recorder.refuseAt = 0;  // "b" is made, then refused: it must go again
  // Only c remains: a was never made, and b, made but refused as a note, is gone again.
  EXPECT_EQ(Extract(three, {}, folder, recorder), std::vector<std::string>{"F:\\out\\c|c|0|C\r\n"});
  // created keeps b even though it was removed later.
  EXPECT_EQ(folder.created, (std::vector<std::string>{"F:\\out\\b", "F:\\out\\c"}));

  // A message that cannot be opened: nothing at all.
  MemoryFolder none;
  NoteRecorder nobody;
  // A factory that yields no source leaves the walk incomplete before any folder is touched.
  EXPECT_FALSE(ExtractParts([] { return std::unique_ptr<ByteSource>(); }, {}, none, nobody).complete);
  EXPECT_TRUE(none.folders.empty());
}

// Each declared name goes through both passes, once as a MIME filename and once as a uuencode
// "begin" name.
TEST(AttachmentWalk, HostileNamesBecomeOneCleanComponent) {
  const std::string longName = std::string(300, 'n') + ".pdf";
  struct Row {
    std::string declared, asMime, asBegin;  // the file names the two passes give
  } rows[] = {
      {"..\\..\\x.exe", "x.exe", "x.exe"},
      {"C:\\x", "x", "x"},
      {"\\\\srv\\s\\x", "x", "x"},
      {"../up/x.sh", "x.sh", "x.sh"},
      {"x:stream", "xstream", "xstream"},
      {"CON", "G1", "G1"},
      {"nul.tar.gz", "G1.gz", "G1.gz"},
      {"COM1.txt", "G1.txt", "G1.txt"},
      {"aux .txt", "G1.txt", "G1"},  // a "begin" name ends at its first blank
      {"coNIN$", "G1", "G1"},
      {"lpt\xb9.doc", "G1.doc", "G1.doc"},
      {"a.exe.", "a.exe", "a.exe"},
      {"a.b . .", "a.b", "a.b"},
      {"....", "G1", "G1"},
      {"dir\\..", "G1", "G1"},
      {"a\x01"
       "b\x7f"
       "c?*<>|.txt",
       "abc.txt", "abc.txt"},
      {"prn.abcdefghijklmnop", "G1.abcdefghijklmnop", "G1.abcdefghijklmnop"},
      {"prn.abcdefghijklmnopq", "G1", "G1"},
      {"prn.a b", "G1", "G1.a"},
      {longName, "G1.pdf", "G1.pdf"},  // the extension of the whole name, not of its first 255 characters
      {std::string(248, 'k'), std::string(248, 'k'), std::string(248, 'k')},
      {std::string(249, 'k') + ".z", "G1.z", "G1.z"},
  };
  for (const Row& row : rows) {
    // The MIME pass notes the declared name cut to 255 characters, and writes the file under the
    // cleaned name.
    const auto mime = Extract("Content-Disposition: attachment; filename=\"" + row.declared + "\"\r\n\r\nabc\r\n");
    EXPECT_EQ(mime, std::vector<std::string>{Folder + row.asMime + "|" + row.declared.substr(0, 255) + "|0|abc\r\n"})
        << row.declared;
    // The uuencode pass notes an empty name and marks the file as generated.
    const auto begin = Extract("Subject: x\r\n\r\nbegin 644 " + row.declared + "\r\n#86)C\r\n`\r\nend\r\n");
    EXPECT_EQ(begin, std::vector<std::string>{Folder + row.asBegin + "||1|abc"}) << row.declared;
    // Whatever the input, both passes must yield a single clean path component.
    EXPECT_TRUE(IsCleanFileComponent(row.asMime) && IsCleanFileComponent(row.asBegin));
  }
  // A folder that leaves no room even for a generated name: nothing is written.
  ExtractionOptions options;
  // 254 characters and the separator make a 255-character folder.
  options.folder = std::string(254, 'f') + "\\";
  MemoryFolder folder;
  NoteRecorder recorder;
  ExtractParts([] { return std::make_unique<MemorySource>("Content-Type: a/b; name=\"x\"\r\n\r\nabc\r\n"); }, options,
               folder, recorder);
  // Only the absence of files and notes is checked; the outcome itself is not.
  EXPECT_TRUE(folder.files.empty() && recorder.notes.empty());
}

TEST(AttachmentWalk, CollectionOperations) {
  AttachmentObject a, b, c;
  ObjectCollection list;
  // Add and AddObject return the index the object lands at.
  EXPECT_EQ(list.Add(&a), 0);
  EXPECT_EQ(list.AddObject("named", &b), 1);
  list.Insert(0, &c);  // c a b
  list.Insert(3, &c);  // c a b c: at Count is allowed
  list.Remove(&c);     // the first only: a b c
  list.Delete(0);      // b c
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.NameAt(0) + list.NameAt(1), "named ");
  EXPECT_EQ(list.IndexOf(&c), 1);
  EXPECT_EQ(list.IndexOf(&a), -1);
  // Indexes below 0 or at Count and beyond throw std::out_of_range. Insert accepts Count itself,
  // and Remove throws for an object not in the list.
  EXPECT_THROW(list.GetObjectAt(2), std::out_of_range);
  EXPECT_THROW(list.GetObjectAt(-1), std::out_of_range);
  EXPECT_THROW(list.PutObject(2, &a), std::out_of_range);
  EXPECT_THROW(list.Delete(2), std::out_of_range);
  EXPECT_THROW(list.Insert(3, &a), std::out_of_range);
  EXPECT_THROW(list.Remove(&a), std::out_of_range);
  list.Clear();  // the objects are not the list's: they live on
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(b.tag, 0);
}

}  // namespace
}  // namespace core
