// Small UTF-8 helpers shared by the JSON reader and writers and the identifier parsers.
#pragma once

#include <cstddef>
#include <string_view>

namespace trelvo::auth {

// Length of the well-formed UTF-8 sequence that starts at text[i], or 0 when the bytes there
// are not one (stray continuation byte, overlong form, surrogate, beyond U+10FFFF, cut short).
inline std::size_t utf8_sequence_length(std::string_view text, std::size_t i) noexcept {
  auto byte = [&](std::size_t k) -> unsigned {
    return i + k < text.size() ? static_cast<unsigned char>(text[i + k]) : 0u;
  };
  const unsigned b0 = byte(0);
  if (b0 < 0x80) return i < text.size() ? 1 : 0;
  auto cont = [&](std::size_t k) { return (byte(k) & 0xc0) == 0x80; };
  if (b0 >= 0xc2 && b0 <= 0xdf) return cont(1) ? 2 : 0;
  if (b0 >= 0xe0 && b0 <= 0xef) {
    const unsigned b1 = byte(1);
    const bool ok1 = b0 == 0xe0   ? (b1 >= 0xa0 && b1 <= 0xbf)
                     : b0 == 0xed ? (b1 >= 0x80 && b1 <= 0x9f)
                                  : cont(1);
    return ok1 && cont(2) ? 3 : 0;
  }
  if (b0 >= 0xf0 && b0 <= 0xf4) {
    const unsigned b1 = byte(1);
    const bool ok1 = b0 == 0xf0   ? (b1 >= 0x90 && b1 <= 0xbf)
                     : b0 == 0xf4 ? (b1 >= 0x80 && b1 <= 0x8f)
                                  : cont(1);
    return ok1 && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

// Writes the UTF-8 form of a scalar value (not a surrogate) into out; returns its length.
inline std::size_t encode_utf8(char32_t cp, char* out) noexcept {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xc0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3f));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xe0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
    out[2] = static_cast<char>(0x80 | (cp & 0x3f));
    return 3;
  }
  out[0] = static_cast<char>(0xf0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
  out[3] = static_cast<char>(0x80 | (cp & 0x3f));
  return 4;
}

}  // namespace trelvo::auth
