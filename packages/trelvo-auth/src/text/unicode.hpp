// Unicode character classes that the parsers and trimming rules need.
//
// The classification comes from ICU's copy of the Unicode Character Database (White_Space,
// Alphabetic and the numeric general categories), so it follows the Unicode version the
// system's ICU ships. All functions are pure and may be called from any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace trelvo::auth {

// White_Space property (tab to carriage return, space, U+0085, U+00A0, U+1680, U+2000 to U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000).
bool is_unicode_white_space(char32_t c) noexcept;

// A letter or digit in the Unicode sense: the Alphabetic property, or a general category of
// Nd, Nl or No.
bool is_unicode_alphanumeric(char32_t c) noexcept;

// One code point decoded from the front of a UTF-8 text.
struct DecodedCodePoint {
  char32_t value;
  std::size_t length;  // bytes taken from the text, 1 to 4
};

// Decodes the code point at the front of `text`; none for empty or ill-formed UTF-8
// (overlong forms, surrogates, values above U+10FFFF, truncated sequences).
std::optional<DecodedCodePoint> decode_utf8(std::string_view text) noexcept;

bool is_valid_utf8(std::string_view text) noexcept;

// `text` without White_Space characters at either end. Ill-formed UTF-8 is left in place.
std::string_view trim_unicode_white_space(std::string_view text) noexcept;

}  // namespace trelvo::auth
