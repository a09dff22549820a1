/*
 * Classifies code points through ICU and decodes UTF-8 by hand. decode_utf8 is the base of the
 * rest: validation walks a text with it from the front, and trimming uses it at both ends. Both
 * classifiers ask ICU even for ASCII and answer false while it cannot be loaded, in which case
 * trimming returns the text unchanged.
 */
#include "text/unicode.hpp"

#include "text/icu_library.hpp"

namespace trelvo::auth {

bool is_unicode_white_space(char32_t c) noexcept {
  return icu::has_binary_property(static_cast<UChar32>(c), UCHAR_WHITE_SPACE);
}

bool is_unicode_alphanumeric(char32_t c) noexcept {
  const auto cp = static_cast<UChar32>(c);
  if (icu::has_binary_property(cp, UCHAR_ALPHABETIC)) return true;
  switch (icu::char_type(cp)) {
    case U_DECIMAL_DIGIT_NUMBER:
    case U_LETTER_NUMBER:
    case U_OTHER_NUMBER:
      return true;
    default:
      return false;
  }
}

std::optional<DecodedCodePoint> decode_utf8(std::string_view text) noexcept {
  if (text.empty()) return std::nullopt;
  const auto b0 = static_cast<unsigned char>(text[0]);
  if (b0 < 0x80) return DecodedCodePoint{b0, 1};

  std::size_t length;
  char32_t value;
  char32_t minimum;
  // The lead byte gives the length, its payload bits and the smallest value that needs that
  // length. E2 82 AC starts with 2 and grows to 0x82, then 0x20AC.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, value = b0 & 0x1F, minimum = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, value = b0 & 0x0F, minimum = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, value = b0 & 0x07, minimum = 0x10000;
  } else {
    return std::nullopt;
  }
  if (text.size() < length) return std::nullopt;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    value = (value << 6) | (b & 0x3F);
  }
  // The bit patterns alone would let these through: C0 80 decodes to 0, below the two-byte minimum
  // of 0x80, and ED A0 80 decodes to the surrogate 0xD800.
  if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) {
    return std::nullopt;
  }
  return DecodedCodePoint{value, length};
}

bool is_valid_utf8(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto c = decode_utf8(text);
    if (!c) return false;
    text.remove_prefix(c->length);
  }
  return true;
}

namespace {

// Length of the well-formed code point that ends at `end`, or 0.
std::size_t last_code_point_length(std::string_view text, char32_t& value) noexcept {
  // Tries suffixes of one to four bytes. The length must match exactly: in "a" followed by a stray
  // 0x80, the two-byte suffix decodes as "a" with length 1, which does not end at the end of the
  // text.
  for (std::size_t n = 1; n <= 4 && n <= text.size(); ++n) {
    const auto c = decode_utf8(text.substr(text.size() - n));
    if (c && c->length == n) {
      value = c->value;
      return n;
    }
  }
  return 0;
}

}  // namespace

std::string_view trim_unicode_white_space(std::string_view text) noexcept {
  while (!text.empty()) {
    const auto c = decode_utf8(text);
    if (!c || !is_unicode_white_space(c->value)) break;
    text.remove_prefix(c->length);
  }
  while (!text.empty()) {
    char32_t value = 0;
    const std::size_t n = last_code_point_length(text, value);
    if (n == 0 || !is_unicode_white_space(value)) break;
    text.remove_suffix(n);
  }
  return text;
}

}  // namespace trelvo::auth
