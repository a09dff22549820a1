/*
 * Pins down how UUID text is parsed, which exact error texts bad input yields, and what random
 * generation guarantees. Accepted spellings must all print as one lowercase hyphenated form, and
 * generated values must survive a round trip through both printed forms.
 */
#include "text/uuid.hpp"

#include <gmock/gmock.h>

#include <string>

namespace trelvo::auth {
namespace {

TEST(Uuid, ParsesTheFourTextFormsInEitherCase) {
  const char* const forms[] = {
      "67e5504410b1426f9247bb680e5fe0c8",       "67E5504410B1426F9247BB680E5FE0C8",
      "67e55044-10b1-426f-9247-bb680e5fe0c8",   "67E55044-10b1-426F-9247-bb680e5FE0c8",
      "{67e55044-10b1-426f-9247-bb680e5fe0c8}", "urn:uuid:67E55044-10B1-426F-9247-BB680E5FE0C8",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    auto r = Uuid::parse(text);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  }
}

TEST(Uuid, ReasonsNameTheBadCharacterOrLength) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // Positions count from 1: `_` follows eight digits, so it is at 9. The `\xc3\xa9` row has 34
  // characters plus one two-byte character, which makes 36 bytes and so passes the length check.
  const Case cases[] = {
      {"", "invalid length: expected 32, 36, 38 or 45 characters, found 0"},
      {"67e55044-10b1-426f-9247-bb680e5fe0c",
       "invalid length: expected 32, 36, 38 or 45 "
       "characters, found 35"},
      {"67e5504410b1426f9247bb680e5fe0cg",
       "invalid character: expected a hexadecimal digit, "
       "found `g` at 32"},
      {"67e55044_10b1-426f-9247-bb680e5fe0c8", "invalid character: expected `-`, found `_` at 9"},
      {"67e55044-10b1-426f-9247-bb680e5fe0\xc3\xa9",
       "invalid character: expected a hexadecimal "
       "digit, found `\xc3\xa9` at 35"},
      {"(67e55044-10b1-426f-9247-bb680e5fe0c8)", "invalid character: expected `{`, found `(` at 1"},
      {"{67e55044-10b1-426f-9247-bb680e5fe0c8)",
       "invalid character: expected `}`, found `)` at "
       "38"},
      {"URN:uuid:67e55044-10b1-426f-9247-bb680e5fe0c8",
       "invalid character: expected "
       "`urn:uuid:`, found `U` at 1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = Uuid::parse(c.text);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), c.reason);
  }
}

TEST(Uuid, RandomV4SetsVersionAndVariant) {
  auto a = Uuid::random_v4();
  auto b = Uuid::random_v4();
  ASSERT_TRUE(a && b);
  EXPECT_NE(*a, *b);
  const std::string text = a->to_string();
  // Index 14 opens the third group (8 + 1 + 4 + 1) and holds the version digit.
  EXPECT_EQ(text[14], '4');
  // Index 19 opens the fourth group; its top two bits are fixed at binary 10, leaving only 8, 9, a
  // or b.
  EXPECT_THAT(std::string("89ab"), testing::HasSubstr(std::string(1, text[19])));
  EXPECT_EQ(Uuid::parse(text), *a);
  EXPECT_EQ(a->to_simple_string().size(), 32u);
  EXPECT_EQ(Uuid::parse(a->to_simple_string()), *a);
}

}  // namespace
}  // namespace trelvo::auth
