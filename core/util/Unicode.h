#pragma once
// UTF-16 to UTF-8 a code point at a time: the pairing of surrogates and the
// UTF-8 form of a code point. Inline: the escaping loops call them for every
// character.

#include <cstddef>
#include <string>

namespace core {

// The longest UTF-8 form of a code point.
inline constexpr std::size_t MaxUtf8Length = 4;

constexpr bool IsHighSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(char32_t c) { return c >= 0xDC00 && c <= 0xDFFF; }
constexpr bool IsSurrogate(char32_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// A code point of a UTF-16 text and the units it takes.
struct CodePointStep {
  char32_t code;
  std::size_t units;
};

// The code point at s (s < end): a high surrogate with a low one after it
// is the pair's code point (two units); any other unit, an unpaired
// surrogate too, stands for itself (one unit; a wider unit, as a 32-bit
// wchar_t, holds its code already). The caller decides what an unpaired
// surrogate, or a value past U+10FFFF, becomes.
template <typename Unit>
constexpr CodePointStep NextCodePoint(const Unit* s, const Unit* end) {
  const auto c = static_cast<char32_t>(*s);
  if (IsHighSurrogate(c) && end - s >= 2) {
    const auto low = static_cast<char32_t>(s[1]);
    if (IsLowSurrogate(low)) return {0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00), 2};
  }
  return {c, 1};
}

// The length of the UTF-8 form of a code point up to U+10FFFF.
constexpr std::size_t Utf8Length(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Writes the UTF-8 form of c (at most U+10FFFF) at out, which has room for
// MaxUtf8Length bytes; answers its length.
inline std::size_t PutUtf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

inline void AppendUtf8(char32_t c, std::string& out) {
  char bytes[MaxUtf8Length];
  out.append(bytes, PutUtf8(c, bytes));
}

}  // namespace core
