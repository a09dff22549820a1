/*
 * Pins the Unicode helpers at their edges by listing code points and byte strings on both sides of
 * each rule: the two character classes, trimming and UTF-8 validation.
 */
#include "text/unicode.hpp"

#include <gmock/gmock.h>

namespace trelvo::auth {
namespace {

TEST(Unicode, WhiteSpaceIsTheUnicodeProperty) {
  for (char32_t c : {U'\t', U'\n', U'\v', U'\f', U'\r', U' ', U'\u0085', U'\u00a0', U'\u1680',
                     U'\u2000', U'\u200a', U'\u2028', U'\u2029', U'\u202f', U'\u205f', U'\u3000'}) {
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
  // The zero width space, U+FEFF and U+180E look blank but lack the White_Space property, and so
  // does NUL.
  for (char32_t c : {U'a', U'\u200b', U'\ufeff', U'\u180e', U'\0'}) {
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, AlphanumericIsAlphabeticOrNumeric) {
  // Numeric covers more than decimal digits: U+2167 is a Roman numeral and U+00BD a fraction.
  for (char32_t c : {U'a', U'Z', U'0', U'\u00e9', U'\u4e2d', U'\u0663', U'\u2167', U'\u00bd'}) {
    EXPECT_TRUE(is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
  }
  for (char32_t c : {U'_', U'-', U' ', U':', U'.', U'\u00a0', U'\u2014'}) {
    EXPECT_FALSE(is_unicode_alphanumeric(c)) << static_cast<unsigned>(c);
  }
}

TEST(Unicode, TrimsOnlyWhiteSpaceAtBothEnds) {
  EXPECT_EQ(trim_unicode_white_space(" \u00a0 a b\u3000\n"), "a b");
  EXPECT_EQ(trim_unicode_white_space("\u2028\u2029"), "");
  EXPECT_EQ(trim_unicode_white_space(""), "");
  EXPECT_EQ(trim_unicode_white_space("\u200bx\u200b"), "\u200bx\u200b");
}

TEST(Unicode, RejectsIllFormedUtf8) {
  // In order: an overlong NUL, a surrogate, a value above U+10FFFF, a truncated sequence, a stray
  // continuation byte and a byte that UTF-8 never uses.
  for (std::string_view bad :
       {"\xc0\x80", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xe2\x82", "\x80", "\xff"}) {
    EXPECT_FALSE(is_valid_utf8(bad));
  }
  EXPECT_TRUE(is_valid_utf8("h\u00e9\u4e2d\U0001f600"));
}

}  // namespace
}  // namespace trelvo::auth
