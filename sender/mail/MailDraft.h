#pragma once
// A message as a client of the Mailer class builds it: the server and
// envelope, the header fields, the body and the files to attach, with the
// rules by which an address joins the envelope and the header lists. Texts
// are 8-bit and kept as they were given, but for the display names of the
// header lists, written as a reader must find them; the composer
// (MailComposer.h) makes the rest safe for the header block, the envelope
// is never changed (the SMTP client refuses what it cannot send).

#include <string>
#include <string_view>
#include <vector>

namespace sender {

// A file to attach: its name as the part's header shows it (the folder is
// dropped when composing), its Content-ID, empty for a plain attachment, and
// the UTF-16 name that the send opens.
struct MailPart {
  std::string fileName;
  std::string contentId;
  std::wstring path{};
};

struct MailDraft {
  std::string remoteHost = "localhost";  // "host[:port]", "a.b.c.d[:port]", "[address]:port"
  std::string fromName;
  std::string fromAddress;
  std::string bodyText;  // as put: the composer stuffs dots
  std::string subject;
  std::string recipients;  // envelope: "<address>;" items
  std::string mailFrom;    // envelope sender
  std::string helo;        // empty: "localhost"
  std::string charset;
  std::string contentTransferEncoding;
  bool isHtml = false;
  // Header list entries, each "Name <address>" or "<address>".
  std::vector<std::string> toList;
  std::vector<std::string> ccList;
  std::vector<std::string> replyToList;
  // One header line each, trimmed.
  std::vector<std::string> customHeaders;
  std::vector<MailPart> parts;
  // The character set of the 8-bit texts, which names the encoded words of
  // a display name outside ASCII, and the test of a double-byte
  // character's first byte in it (none when null). The Mailer gives the
  // system's ANSI code page.
  std::string textCharset = "utf-8";
  bool (*isLeadByte)(unsigned char) = nullptr;
};

enum class AddressKind { To, Cc, Bcc, ReplyTo };

// The address rules: an empty email takes the name's place; a name holding
// "@" beside an email without one swaps with it; the email becomes its
// address in angle brackets (BracketAddress). All but ReplyTo append the
// address and ";" to the envelope recipients; all but Bcc append the entry
// (DisplayName of the name, blank, address; trimmed) to their header list.
void AddAddress(MailDraft& draft, AddressKind kind, std::string_view email, std::string_view name);

// The address of a "Name <address>" text in angle brackets: the text after
// the last "<" up to the next ">", trimmed; a text with neither bracket is
// trimmed and bracketed; one with ">" but no "<" stays as it is. Comments and
// every other character stay, line breaks too: the envelope refuses those.
std::string BracketAddress(std::string_view text);

// A display name as an address header writes it, so that a reader finds
// one mailbox: CR, LF and NUL become blanks and the name is trimmed; a name
// with a byte outside ASCII becomes encoded words in charset (EncodePhrase,
// MailComposer.h); one holding an RFC 5322 special or another character no
// atom holds becomes a quoted-string with '"' and "\" escaped; atoms and
// RFC 2047 encoded words (none of which holds such a character; a word that
// only looks like one is quoted), or one whole quoted-string, stay as they
// are.
std::string DisplayName(std::string_view name, std::string_view charset, bool (*isLeadByte)(unsigned char) = nullptr);

// Appends one header line "Name: value", trimmed: a field name of printable
// ASCII characters but ":", then ":" and any value. An empty text adds
// nothing (an empty line would end the header block) and succeeds; any
// other text that is no such line is refused: false, nothing stored (the
// lines after it would become body text).
bool AddCustomHeader(MailDraft& draft, std::string_view value);

}  // namespace sender
