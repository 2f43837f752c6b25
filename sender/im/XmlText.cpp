#include "sender/im/XmlText.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/util/Unicode.h"

namespace sender {
namespace {

// What one ASCII character becomes: up to six bytes, the count last, so
// that a piece is copied as one 8-byte block.
struct Piece {
  char bytes[7];
  std::uint8_t size;
};

constexpr std::array<Piece, 128> MakeAsciiPieces() {
  std::array<Piece, 128> pieces{};
  for (unsigned c = 0; c < 128; ++c) {
    Piece& p = pieces[c];
    const char* entity = c == '&'    ? "&amp;"
                         : c == '"'  ? "&quot;"
                         : c == '\'' ? "&apos;"
                         : c == '<'  ? "&lt;"
                         : c == '>'  ? "&gt;"
                                     : nullptr;
    if (entity != nullptr) {
      while (entity[p.size] != '\0') {
        p.bytes[p.size] = entity[p.size];
        ++p.size;
      }
    } else if (IsXmlChar(c)) {
      p.bytes[0] = static_cast<char>(c);
      p.size = 1;
    }
  }
  return pieces;
}
constexpr std::array<Piece, 128> AsciiPieces = MakeAsciiPieces();
static_assert(sizeof(Piece) == 8);

// One character of the text at s: the units it takes and the bytes it
// gives (0 for a character XML forbids, which is dropped), and its code.
struct Step {
  std::size_t units, size;
  char32_t code;
};

inline Step StepAt(const char16_t* s, const char16_t* end) {
  const char16_t c = *s;
  if (c < 0x80) return {1, AsciiPieces[c].size, c};
  const core::CodePointStep step = core::NextCodePoint(s, end);
  // An unpaired surrogate, U+FFFE and U+FFFF: no character at all.
  if (!IsXmlChar(step.code)) return {1, 0, 0};
  return {step.units, core::Utf8Length(step.code), step.code};
}

// Writes the encoded text at out, whole characters and entities up to
// limit bytes; answers the bytes written. out holds 8 bytes past the end
// of what it may receive: an ASCII piece is copied as one 8-byte block.
template <bool Limited>
std::size_t Write(std::u16string_view text, std::size_t limit, char* out) {
  std::size_t at = 0;
  const char16_t* s = text.data();
  const char16_t* const end = s + text.size();
  while (s < end) {
    const Step step = StepAt(s, end);
    if (Limited && at + step.size > limit) break;
    if (step.code < 0x80) {
      std::memcpy(out + at, &AsciiPieces[step.code], sizeof(Piece));
    } else if (step.size != 0) {
      core::PutUtf8(step.code, out + at);
    }
    at += step.size;
    s += step.units;
  }
  return at;
}

}  // namespace

std::u16string_view CutUnits(std::u16string_view text, std::size_t count) {
  if (text.size() <= count) return text;
  if (count > 0 && core::IsHighSurrogate(text[count - 1]) && core::IsLowSurrogate(text[count])) --count;
  return text.substr(0, count);
}

std::string EncodeXMLText(std::u16string_view text, std::size_t limit) {
  std::string out;
  if (limit == std::string::npos) {
    // The exact size first, so that the text is written once, into one
    // buffer that never moves.
    std::size_t size = 0;
    const char16_t* const end = text.data() + text.size();
    for (const char16_t* s = text.data(); s < end;) {
      const Step step = StepAt(s, end);
      size += step.size;
      s += step.units;
    }
    out.resize(size + sizeof(Piece));
    out.resize(Write<false>(text, limit, out.data()));
  } else {
    // A unit gives at most six bytes.
    out.resize((text.size() < limit / 6 ? text.size() * 6 : limit) + sizeof(Piece));
    out.resize(Write<true>(text, limit, out.data()));
  }
  return out;
}

void AppendAttributeLiteral(std::string_view literal, std::string& out) {
  for (std::size_t at = 0; at < literal.size(); ++at) {
    const char c = literal[at];
    if (c == '\t' || c == '\n' || c == '\r') {
      if (c == '\r' && at + 1 < literal.size() && literal[at + 1] == '\n') ++at;
      out.push_back(' ');
    } else {
      out.push_back(c);
    }
  }
}

std::string AttributeValueAsRead(std::u16string_view value) {
  const std::u16string_view cut = CutUnits(value);
  // The characters the escaped value keeps, as Write<true> counts them.
  std::string kept;
  std::size_t written = 0;
  for (const char16_t *s = cut.data(), *end = s + cut.size(); s < end;) {
    const Step step = StepAt(s, end);
    if (written + step.size > XmlShortText) break;
    if (step.size != 0) core::AppendUtf8(step.code, kept);
    written += step.size;
    s += step.units;
  }
  std::string out;
  AppendAttributeLiteral(kept, out);
  return out;
}

bool Utf16ToUtf8(std::u16string_view text, std::string& out) {
  out.clear();
  out.reserve(text.size());
  for (const char16_t *s = text.data(), *end = s + text.size(); s < end;) {
    const core::CodePointStep step = core::NextCodePoint(s, end);
    if (core::IsSurrogate(step.code)) {
      out.clear();
      return false;
    }
    core::AppendUtf8(step.code, out);
    s += step.units;
  }
  return true;
}

}  // namespace sender
