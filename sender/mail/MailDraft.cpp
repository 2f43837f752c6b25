#include "sender/mail/MailDraft.h"

#include <algorithm>

#include "core/util/Text.h"
#include "sender/mail/MailComposer.h"

namespace sender {
namespace {

bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// RFC 5322 atext: the characters an atom holds.
bool IsAtomCharacter(char c) {
  if (IsLetterOrDigit(c)) return true;
  return std::string_view("!#$%&'*+-/=?^_`{|}~").find(c) != std::string_view::npos;
}

// RFC 2047 2: a token holds no blank, control or especial.
bool IsToken(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return c > ' ' && c < 127 && std::string_view("()<>@,;:\\\"/[]?.=").find(c) == std::string_view::npos;
  });
}

// Base64 characters, then at most two "=" making the length a multiple of
// four.
bool IsBase64Text(std::string_view text) {
  const std::size_t data = text.find_last_not_of('=') + 1;
  return text.size() % 4 == 0 && text.size() - data <= 2 &&
         std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(data),
                     [](char c) { return IsLetterOrDigit(c) || c == '+' || c == '/'; });
}

// "=?charset?encoding?text?=" as RFC 2047 has it in a phrase: at most 75
// characters, charset and encoding tokens, Q or B, and Q text of the
// characters 5(3) allows there or B text in base64. Each of those is an atom
// character, so the word cannot end the name early; what merely looks like
// one is quoted as any other name.
bool IsEncodedWord(std::string_view word) {
  if (word.size() > 75 || !word.starts_with("=?") || !word.ends_with("?=")) return false;
  const std::string_view inner = word.substr(2, word.size() - 4);
  const std::size_t first = inner.find('?');
  const std::size_t second = first == std::string_view::npos ? first : inner.find('?', first + 1);
  if (second == std::string_view::npos) return false;
  const std::string_view charset = inner.substr(0, first);
  const std::string_view encoding = inner.substr(first + 1, second - first - 1);
  const std::string_view text = inner.substr(second + 1);
  if (!IsToken(charset) || text.empty()) return false;
  if (encoding == "B" || encoding == "b") return IsBase64Text(text);
  return (encoding == "Q" || encoding == "q") && std::all_of(text.begin(), text.end(), [](char c) {
           return IsLetterOrDigit(c) || std::string_view("!*+-/=_").find(c) != std::string_view::npos;
         });
}

// Atoms and encoded words separated by blanks.
bool IsPlainPhrase(std::string_view name) {
  for (std::size_t at = 0; at < name.size();) {
    if (name[at] == ' ' || name[at] == '\t') {
      ++at;
      continue;
    }
    const std::size_t end = std::min(name.find_first_of(" \t", at), name.size());
    const std::string_view word = name.substr(at, end - at);
    if (!IsEncodedWord(word) && !std::all_of(word.begin(), word.end(), IsAtomCharacter)) return false;
    at = end;
  }
  return true;
}

// One whole quoted-string: every '"' inside escaped, no "\" left alone at
// its end.
bool IsQuotedString(std::string_view name) {
  if (name.size() < 2 || name.front() != '"' || name.back() != '"') return false;
  for (std::size_t at = 1; at + 1 < name.size(); ++at) {
    if (name[at] == '"') return false;
    if (name[at] == '\\' && ++at + 1 == name.size()) return false;
  }
  return true;
}

}  // namespace

std::string BracketAddress(std::string_view text) {
  const std::size_t open = text.rfind('<');
  if (open != std::string_view::npos) {
    std::string_view address = text.substr(open + 1);
    address = address.substr(0, address.find('>'));
    return "<" + core::Trim(address) + ">";
  }
  if (text.find('>') != std::string_view::npos) return std::string(text);
  return "<" + core::Trim(text) + ">";
}

std::string DisplayName(std::string_view text, std::string_view charset, bool (*isLeadByte)(unsigned char)) {
  const std::string name = core::Trim(HeaderValue(text));
  if (std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
    return EncodePhrase(name, charset, isLeadByte);
  if (name.empty() || IsPlainPhrase(name) || IsQuotedString(name)) return name;
  return "\"" + Quoted(name) + "\"";
}

void AddAddress(MailDraft& draft, AddressKind kind, std::string_view email, std::string_view name) {
  if (email.empty()) {
    email = name;
    name = {};
  }
  if (name.find('@') != std::string_view::npos && email.find('@') == std::string_view::npos) std::swap(email, name);
  const std::string address = BracketAddress(email);
  if (kind != AddressKind::ReplyTo) draft.recipients += address + ";";
  if (kind == AddressKind::Bcc) return;
  std::string entry = core::Trim(DisplayName(name, draft.textCharset, draft.isLeadByte) + " " + address);
  switch (kind) {
    case AddressKind::To:
      draft.toList.push_back(std::move(entry));
      break;
    case AddressKind::Cc:
      draft.ccList.push_back(std::move(entry));
      break;
    default:
      draft.replyToList.push_back(std::move(entry));
      break;
  }
}

bool AddCustomHeader(MailDraft& draft, std::string_view value) {
  std::string line = core::Trim(value);
  if (line.empty()) return true;
  // RFC 5322 2.2: the field name is printable ASCII but ":", and a colon ends it.
  const std::size_t colon = line.find(':');
  if (colon == 0 || colon == std::string::npos) return false;
  if (!std::all_of(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(colon),
                   [](char c) { return c > ' ' && c < 127; }))
    return false;
  draft.customHeaders.push_back(std::move(line));
  return true;
}

}  // namespace sender
