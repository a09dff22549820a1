#include "text/base64.hpp"

#include <gmock/gmock.h>

#include <string>

namespace trelvo::auth {
namespace {

struct Case {
  const char* input;
  const char* expected;  // decoded text, or "error: " and the description
};

void run(Base64Alphabet alphabet, const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto r = base64_decode(c.input, alphabet);
    const std::string got = r ? std::string(r->as_text()) : "error: " + r.error();
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Base64, StandardAlphabetRequiresCanonicalPadding) {
  run(Base64Alphabet::kStandard, {
                                     {"", ""},
                                     {"QQ==", "A"},
                                     {"QUI=", "AB"},
                                     {"QUJD", "ABC"},
                                     {"QUJDRA==", "ABCD"},
                                     {"+/+/", "\xfb\xff\xbf"},
                                     {"QQ", "error: Invalid padding"},
                                     {"QQ=", "error: Invalid padding"},
                                     {"QQ===", "error: Invalid padding"},
                                     {"QUJD====", "error: Invalid padding"},
                                     {"====", "error: Invalid padding"},
                                     {"Q", "error: Invalid input length: 1"},
                                     {"Q===", "error: Invalid input length: 4"},
                                     {"QUJDR", "error: Invalid input length: 5"},
                                     {"QR==", "error: Invalid last symbol 82, offset 1."},
                                     {"QUJ=", "error: Invalid last symbol 74, offset 2."},
                                     {"QU*D", "error: Invalid symbol 42, offset 2."},
                                     {"QU D", "error: Invalid symbol 32, offset 2."},
                                     {"QQ==QQ==", "error: Invalid symbol 61, offset 2."},
                                     {"QQ=*", "error: Invalid symbol 42, offset 3."},
                                     {"-_-_", "error: Invalid symbol 45, offset 0."},
                                 });
}

TEST(Base64, UrlSafeAlphabetRefusesPadding) {
  run(Base64Alphabet::kUrlSafeNoPad, {
                                         {"", ""},
                                         {"QQ", "A"},
                                         {"QUI", "AB"},
                                         {"QUJD", "ABC"},
                                         {"-_-_", "\xfb\xff\xbf"},
                                         {"eyJhIjoxfQ", "{\"a\":1}"},
                                         {"QQ==", "error: Invalid symbol 61, offset 2."},
                                         {"QUJD=", "error: Invalid symbol 61, offset 4."},
                                         {"+/+/", "error: Invalid symbol 43, offset 0."},
                                         {"Q", "error: Invalid input length: 1"},
                                         {"QUJDQ", "error: Invalid input length: 5"},
                                         {"QR", "error: Invalid last symbol 82, offset 1."},
                                         {"QUJ", "error: Invalid last symbol 74, offset 2."},
                                     });
}

TEST(Base64, DecodedBufferIsCutToTheDecodedLength) {
  auto r = base64_decode("QUJDRA==", Base64Alphabet::kStandard);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->size(), 4u);
  // What lies beyond the length inside the capacity holds nothing of the input.
  for (std::size_t i = r->size(); i < r->capacity(); ++i) EXPECT_EQ(r->data()[i], 0);
}

TEST(Base64, StandardEncodingIsPaddedAndDecodesBack) {
  const struct {
    std::string_view bytes;
    const char* expected;
  } kCases[] = {
      {"", ""},
      {"A", "QQ=="},
      {"AB", "QUI="},
      {"ABC", "QUJD"},
      {"ABCD", "QUJDRA=="},
      {"\xfb\xff\xbf", "+/+/"},
      {std::string_view("\0\0", 2), "AAA="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.expected);
    const auto bytes = SecretBytes::from_text(c.bytes);
    EXPECT_EQ(base64_encode_standard(bytes.bytes()).reveal(), c.expected);
  }
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const auto bytes = SecretBytes::from_text(std::string_view(all).substr(0, length));
    auto back =
        base64_decode(base64_encode_standard(bytes.bytes()).reveal(), Base64Alphabet::kStandard);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(back->as_text(), bytes.as_text());
  }
}

}  // namespace
}  // namespace trelvo::auth
