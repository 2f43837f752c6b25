/*
 * Judges names and raw XML content for the instant-message store. IsXmlAsciiName checks plain
 * ASCII names; XmlNamespaces keeps, per open element, the prefixes it bound, so that Close undoes
 * exactly what Open did. Content walks UTF-8 text once with a cursor, dispatching on "<" and "&",
 * opening each start tag in the caller's scope and pushing its name on open_, then popping and
 * closing it at the matching end tag. A walk succeeds only when it ends with nothing open, and its
 * destructor closes whatever is still open, so the scope is restored either way.
 */
#include "sender/im/XmlContent.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/util/Unicode.h"
#include "sender/im/XmlNameChars.h"
#include "sender/im/XmlText.h"

namespace sender {
namespace {

constexpr bool IsAsciiLetter(char32_t c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
constexpr bool IsAsciiDigit(char32_t c) { return c >= '0' && c <= '9'; }
constexpr bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

template <std::size_t N>
bool InRanges(const xmlnames::NameRange (&ranges)[N], char32_t c) {
  // The tables are looked up only for characters up to U+FFFF, so any character beyond that is
  // neither a name start nor a name character.
  if (c > 0xFFFF) return false;
  // The ranges must be sorted by first and must not overlap: upper_bound finds the first range
  // starting past c, so only the range before it can hold c. If a table held [0xC0,0xD6] and
  // [0xD8,0xF6], then 0xD7 lands after the first, whose last is below it, and is refused.
  const auto* after =
      std::upper_bound(std::begin(ranges), std::end(ranges), c,
                       [](char32_t code, const xmlnames::NameRange& range) { return code < range.first; });
  return after != std::begin(ranges) && c <= (after - 1)->last;
}

// Name characters without ":", which joins a prefix to a local name.
bool IsNameStart(char32_t c) {
  // ASCII is decided here, so ":" is never a name character and the tables are consulted only from
  // 0x80 up.
  if (c < 0x80) return IsAsciiLetter(c) || c == '_';
  return InRanges(xmlnames::NameStartRanges, c);
}

bool IsNameChar(char32_t c) {
  if (c < 0x80) return IsAsciiLetter(c) || IsAsciiDigit(c) || c == '_' || c == '-' || c == '.';
  return InRanges(xmlnames::NameRanges, c);
}

constexpr std::string_view XmlName = "http://www.w3.org/XML/1998/namespace";
constexpr std::string_view XmlnsName = "http://www.w3.org/2000/xmlns/";

// The prefix of a name, empty when it has none.
std::string_view PrefixOf(std::string_view name) {
  // Only the first colon counts; names reaching here hold at most one.
  const std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

// The content walk: a position in the text and the elements open there.
class Content {
 public:
  // The walk holds the scope by reference and must not outlive it.
  Content(std::string_view text, XmlNamespaces& scope) : text_(text), scope_(scope) {}
  // The elements still open leave the scope as the walk found it.
  ~Content() {
    while (!open_.empty()) {
      open_.pop_back();
      scope_.Close();
    }
  }
  Content(const Content&) = delete;
  Content& operator=(const Content&) = delete;

  bool Check() {
    while (at_ < text_.size()) {
      // Each branch advances at_ past what it accepted, or fails.
      const bool ok = text_[at_] == '<' ? Markup() : text_[at_] == '&' ? Reference() : CharacterData();
      if (!ok) return false;
    }
    // Text that leaves an element open, such as "<a>", is refused.
    return open_.empty();
  }

 private:
  bool Starts(std::string_view prefix) const { return text_.substr(at_).starts_with(prefix); }
  bool AtEnd() const { return at_ >= text_.size(); }

  // The character at the current position, decoded as UTF-8 (no overlong
  // forms, surrogates or values past U+10FFFF); false for invalid bytes.
  bool Peek(char32_t& c, std::size_t& size) const {
    const std::size_t left = text_.size() - at_;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text_[at_ + i]); };
    const std::uint8_t lead = byte(0);
    if (lead < 0x80) {
      c = lead;
      size = 1;
      return true;
    }
    // The second byte's bounds reject overlong forms (E0 needs A0 or more, F0 needs 90 or more),
    // surrogates (ED stops at 9F) and values past U+10FFFF (F4 stops at 8F). Leads C0, C1 and F5
    // or more are refused outright.
    std::uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      size = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      size = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      size = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    // The length is checked before any byte past the lead is read; callers never call this at the
    // end.
    if (left < size || byte(1) < low || byte(1) > high) return false;
    // Keeps the lead's payload bits: C3 A9 gives (0x03 << 6) | 0x29 = 0xE9.
    c = lead & (0xFF >> (size + 1));
    for (std::size_t i = 1; i < size; ++i) {
      if (i > 1 && (byte(i) < 0x80 || byte(i) > 0xBF)) return false;
      c = (c << 6) | (byte(i) & 0x3F);
    }
    return true;
  }

  // One character XML allows, taken.
  bool Char(char32_t* taken = nullptr) {
    char32_t c = 0;
    std::size_t size = 0;
    if (AtEnd() || !Peek(c, size) || !IsXmlChar(c)) return false;
    at_ += size;
    if (taken != nullptr) *taken = c;
    return true;
  }

  void Spaces() {
    while (!AtEnd() && IsSpace(text_[at_]))
      ++at_;
  }

  // A name without ":"; with loose, the ":"s of an end tag's name too
  // (which must equal its start tag's).
  bool Name(std::string_view& name, bool loose = false) {
    const std::size_t start = at_;
    char32_t c = 0;
    std::size_t size = 0;
    if (AtEnd() || !Peek(c, size) || !IsNameStart(c)) return false;
    at_ += size;
    while (!AtEnd() && Peek(c, size) && (IsNameChar(c) || (loose && c == ':')))
      at_ += size;
    name = text_.substr(start, at_ - start);
    return true;
  }

  // A name, or a prefix, ":" and a local name.
  bool QualifiedName(std::string_view& name) {
    const std::size_t start = at_;
    std::string_view part;
    if (!Name(part)) return false;
    // "a:b:c" is read as "a:b", and the remaining ":c" then fails the caller's next check.
    if (Starts(":")) {
      ++at_;
      if (!Name(part)) return false;
    }
    name = text_.substr(start, at_ - start);
    return true;
  }

  // "&" + one of the five predefined entities, or a character reference
  // to a character XML allows; what it stands for is appended to out.
  bool Reference(std::string* out = nullptr) {
    ++at_;
    if (!Starts("#")) {
      constexpr std::pair<std::string_view, char> Entities[] = {
          {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"quot;", '"'}, {"apos;", '\''}};
      for (const auto& [entity, character] : Entities) {
        if (Starts(entity)) {
          at_ += entity.size();
          if (out != nullptr) out->push_back(character);
          return true;
        }
      }
      return false;
    }
    ++at_;
    const bool hex = Starts("x");
    if (hex) ++at_;
    char32_t value = 0;
    std::size_t digits = 0;
    // Once the value passes U+10FFFF it stops growing, so a long run of digits cannot overflow and
    // IsXmlChar still refuses it.
    for (; !AtEnd(); ++at_, ++digits) {
      const char c = text_[at_];
      unsigned digit = 0;
      if (IsAsciiDigit(static_cast<unsigned char>(c))) {
        digit = static_cast<unsigned>(c - '0');
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = static_cast<unsigned>(c - 'a' + 10);
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = static_cast<unsigned>(c - 'A' + 10);
      } else {
        break;
      }
      // Past the last character the value stays out of range.
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
    }
    // "&#;" has no digits and "&#65" has no ";": both are refused.
    if (digits == 0 || !Starts(";") || !IsXmlChar(value)) return false;
    ++at_;
    if (out != nullptr) core::AppendUtf8(value, *out);
    return true;
  }

  bool CharacterData() {
    while (!AtEnd() && text_[at_] != '<' && text_[at_] != '&') {
      // A lone "]" is fine; only the sequence "]]>" is refused.
      if (text_[at_] == ']' && Starts("]]>")) return false;
      if (!Char()) return false;
    }
    return true;
  }

  // Characters XML allows up to the closing text, which is taken too.
  bool CharactersUntil(std::string_view close) {
    // When the closing text never comes, Char fails at the end of the text, so this cannot run
    // past it.
    while (!Starts(close)) {
      if (!Char()) return false;
    }
    at_ += close.size();
    return true;
  }

  bool Comment() {
    // Skips "<!--". The first "--" must end the comment, because XML forbids "--" inside one.
    at_ += 4;
    while (!Starts("--")) {
      if (!Char()) return false;
    }
    at_ += 2;
    if (!Starts(">")) return false;
    ++at_;
    return true;
  }

  bool ProcessingInstruction() {
    at_ += 2;
    std::string_view target;
    if (!Name(target)) return false;  // no ":" in a target
    // "xml" in any case is a reserved target, so "XmL" is refused as well.
    if (target.size() == 3 && (target[0] | 0x20) == 'x' && (target[1] | 0x20) == 'm' && (target[2] | 0x20) == 'l')
      return false;
    if (Starts("?>")) {
      at_ += 2;
      return true;
    }
    // After the target comes either "?>" at once or a blank and then any characters.
    if (AtEnd() || !IsSpace(text_[at_])) return false;
    return CharactersUntil("?>");
  }

  bool EndTag() {
    at_ += 2;
    std::string_view name;
    if (!Name(name, true)) return false;
    Spaces();
    // The end tag must name the innermost open element exactly, prefix included.
    if (!Starts(">") || open_.empty() || open_.back() != name) return false;
    ++at_;
    open_.pop_back();
    scope_.Close();
    return true;
  }

  // The value as a reader sees it goes to value, when given: references
  // replaced, literal text as AppendAttributeLiteral has it.
  bool AttributeValue(std::string* value) {
    if (AtEnd() || (text_[at_] != '"' && text_[at_] != '\'')) return false;
    const char quote = text_[at_++];
    std::size_t literal = at_;  // start of the literal text not yet appended
    const auto append = [&] {
      // Literal pieces go through AppendAttributeLiteral, but referenced characters do not, so a
      // literal newline reads as a blank while "&#10;" stays a newline.
      if (value != nullptr) AppendAttributeLiteral(text_.substr(literal, at_ - literal), *value);
    };
    while (!AtEnd() && text_[at_] != quote) {
      // "<" is never allowed inside a value, not even inside a quoted one.
      if (text_[at_] == '<') return false;
      if (text_[at_] == '&') {
        append();
        if (!Reference(value)) return false;
        literal = at_;
      } else if (!Char()) {
        return false;
      }
    }
    // A value whose quote is never closed is refused.
    if (AtEnd()) return false;
    append();
    ++at_;
    return true;
  }

  bool StartTag() {
    ++at_;
    std::string_view name;
    if (!QualifiedName(name)) return false;
    // Cleared for each tag and reused, keeping their capacity.
    attributes_.clear();
    values_.clear();
    bool empty = false;
    while (true) {
      if (Starts(">")) {
        ++at_;
        break;
      }
      if (Starts("/>")) {
        at_ += 2;
        empty = true;
        break;
      }
      // Blanks before each attribute, and before the end of the tag.
      if (AtEnd() || !IsSpace(text_[at_])) return false;
      Spaces();
      // Lets blanks come after the last attribute and before ">" or "/>".
      if (Starts(">") || Starts("/>")) continue;
      std::string_view attribute;
      if (!QualifiedName(attribute)) return false;
      Spaces();
      if (!Starts("=")) return false;
      ++at_;
      Spaces();
      // Only declaration values are decoded, since Open reads no other values.
      const bool declaration = attribute == "xmlns" || PrefixOf(attribute) == "xmlns";
      std::string value;
      if (!AttributeValue(declaration ? &value : nullptr)) return false;
      attributes_.push_back({attribute, {}});
      if (declaration) values_.emplace_back(attributes_.size() - 1, std::move(value));
    }
    std::vector<std::string_view> names;
    for (const XmlNamespaces::Attribute& attribute : attributes_)
      names.push_back(attribute.name);
    std::sort(names.begin(), names.end());
    // Refuses a repeated qualified name such as a='1' a='2'; Open then catches two different
    // prefixes that resolve to one namespace.
    if (std::adjacent_find(names.begin(), names.end()) != names.end()) return false;
    // The values are linked only after the loop, once values_ has stopped growing and its strings
    // can no longer move.
    for (const auto& [index, value] : values_)
      attributes_[index].value = value;
    if (!scope_.Open(name, attributes_)) return false;
    if (empty) {
      // "<a/>" is opened and closed at once, so its declarations and prefixes are still checked.
      scope_.Close();
    } else {
      open_.push_back(name);
    }
    return true;
  }

  bool Markup() {
    if (Starts("</")) return EndTag();
    if (Starts("<!--")) return Comment();
    if (Starts("<![CDATA[")) {
      at_ += 9;
      return CharactersUntil("]]>");
    }
    if (Starts("<?")) return ProcessingInstruction();
    if (Starts("<!")) return false;  // no declaration inside an element
    return StartTag();
  }

  std::string_view text_;
  XmlNamespaces& scope_;
  std::size_t at_ = 0;
  std::vector<std::string_view> open_;  // each also opened in scope_
  // Names are views into text_, and declaration values are views into values_, which last only
  // until the next start tag clears them.
  std::vector<XmlNamespaces::Attribute> attributes_;
  std::vector<std::pair<std::size_t, std::string>> values_;  // the declarations' values, by attribute
};

}  // namespace

bool IsXmlAsciiName(std::u16string_view name) {
  // needStart is set at the beginning and again after the colon, so "", ":a", "a:" and "a:b:c" are
  // all refused.
  bool needStart = true, colon = false;
  for (const char16_t c : name) {
    if (needStart) {
      if (!IsAsciiLetter(c) && c != '_') return false;
      needStart = false;
    } else if (c == ':') {
      if (colon) return false;
      colon = needStart = true;
    } else if (!IsAsciiLetter(c) && !IsAsciiDigit(c) && c != '_' && c != '-' && c != '.') {
      return false;
    }
  }
  return !needStart;
}

// "xml" is bound for the lifetime of the scope: Close pops only the prefixes that Open declared.
XmlNamespaces::XmlNamespaces() { bound_["xml"].emplace_back(XmlName); }

bool XmlNamespaces::Open(std::string_view element, const std::vector<Attribute>& attributes) {
  std::vector<std::string> declared;
  // Pops whatever this call pushed, so a refused element leaves bound_ as it was and adds no entry
  // to declared_.
  const auto undo = [&] {
    for (const std::string& prefix : declared)
      bound_[prefix].pop_back();
    return false;
  };
  // The declarations first: they bind for the element's own names too.
  for (const Attribute& attribute : attributes) {
    const bool isDefault = attribute.name == "xmlns";
    if (!isDefault && PrefixOf(attribute.name) != "xmlns") continue;
    // The prefix starts after the 6 characters of "xmlns:".
    const std::string_view prefix = isDefault ? std::string_view() : attribute.name.substr(6);
    const std::string_view value = attribute.value;
    // A prefix may not be undeclared with an empty value, but the default may be set empty.
    if (prefix == "xmlns" || (!isDefault && value.empty())) return undo();
    // "xml" must go with its fixed name and no other prefix may take it, and no prefix or default
    // may take the xmlns name.
    if ((prefix == "xml") != (value == XmlName) || value == XmlnsName) return undo();
    if (value.find_first_of(" }") != std::string_view::npos) return undo();
    // The default needs no tracking, since unprefixed names are valid without a binding.
    if (isDefault) continue;  // no prefix names it
    bound_[std::string(prefix)].emplace_back(value);
    declared.emplace_back(prefix);
  }
  const auto bound = [&](std::string_view prefix) -> const std::string* {
    const auto found = bound_.find(std::string(prefix));
    return found == bound_.end() || found->second.empty() ? nullptr : &found->second.back();
  };
  // Resolved after this element's own declarations, so "<p:a xmlns:p='u'>" is accepted.
  if (const std::string_view prefix = PrefixOf(element); !prefix.empty() && bound(prefix) == nullptr) return undo();
  // Prefixed attributes by namespace and local name: two of one are one too many.
  std::vector<std::pair<std::string_view, std::string_view>> expanded;
  for (const Attribute& attribute : attributes) {
    const std::string_view prefix = PrefixOf(attribute.name);
    // Unprefixed attributes have no namespace and cannot clash with prefixed ones; duplicates
    // among them are the caller's to catch.
    if (prefix.empty() || prefix == "xmlns") continue;
    const std::string* name = bound(prefix);
    if (name == nullptr) return undo();
    expanded.emplace_back(*name, attribute.name.substr(prefix.size() + 1));
  }
  std::sort(expanded.begin(), expanded.end());
  // With xmlns:p='u' and xmlns:q='u', the attributes p:a and q:a expand alike and are refused.
  if (std::adjacent_find(expanded.begin(), expanded.end()) != expanded.end()) return undo();
  // Every successful Open pushes one entry, even an empty one, so each Close pairs with one Open.
  declared_.push_back(std::move(declared));
  return true;
}

void XmlNamespaces::Close() {
  // Does nothing when no element is open, which also leaves "xml" bound.
  if (declared_.empty()) return;
  for (const std::string& prefix : declared_.back())
    bound_[prefix].pop_back();
  declared_.pop_back();
}

// The temporary's destructor runs at the end of this statement and restores the scope.
bool IsWellFormedContent(std::string_view text, XmlNamespaces& scope) { return Content(text, scope).Check(); }

// A fresh scope where only "xml" is bound.
bool IsWellFormedContent(std::string_view text) {
  XmlNamespaces scope;
  return IsWellFormedContent(text, scope);
}

}  // namespace sender
