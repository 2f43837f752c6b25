/*
 * Turns UTF-8 into Latin-1 on hosts other than Windows, one code point per output byte.
 */
#include "core/mime/AnsiText.h"

#include <cstdint>

namespace core {

// On Windows the conversion is the system's, with the other text conversions
// (core/platform/TextConversion.cpp); this is the other hosts' Latin-1 form.
#ifndef _WIN32

std::string Utf8ToAnsi(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    // Lead bytes 0xC0, 0xC1, bytes 0xF5 and above, and stray continuation bytes get length 0 and
    // become "?".
    const std::size_t length = lead < 0x80                   ? 1
                               : lead >= 0xC2 && lead < 0xE0 ? 2
                               : lead >= 0xE0 && lead < 0xF0 ? 3
                               : lead >= 0xF0 && lead < 0xF5 ? 4
                                                             : 0;
    // Keeps the lead byte's payload bits; each continuation byte then adds six. For example, C3 A9
    // gives 0x03 << 6 | 0x29 = 0xE9.
    std::uint32_t code = length == 1 ? lead : length == 2 ? lead & 0x1Fu : length == 3 ? lead & 0x0Fu : lead & 0x07u;
    bool whole = length != 0 && i + length <= text.size();
    for (std::size_t k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      whole = (next & 0xC0) == 0x80;
      code = (code << 6) | (next & 0x3Fu);
    }
    // A broken sequence costs only its first byte, so the next byte is read again as a possible
    // lead.
    if (!whole) {
      out.push_back('?');
      ++i;
      continue;
    }
    // Code points above 0xFF have no Latin-1 byte.
    out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
    i += length;
  }
  return out;
}

#endif

}  // namespace core
