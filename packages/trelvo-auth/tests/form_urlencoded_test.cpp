#include "url/form_urlencoded.hpp"

#include <gmock/gmock.h>

#include <string>
#include <vector>

namespace trelvo::auth {
namespace {

TEST(FormUrlencoded, EncodesEachByteClass) {
  struct Case {
    std::string_view text;
    std::string_view encoded;
  };
  const Case kCases[] = {
      {"", ""},
      {"azAZ09*-._", "azAZ09*-._"},
      {"a b", "a+b"},
      {"a+b=c&d", "a%2Bb%3Dc%26d"},
      {"!'()~", "%21%27%28%29%7E"},
      {"/:?#[]@%", "%2F%3A%3F%23%5B%5D%40%25"},
      {std::string_view("\0\n\x7F", 3), "%00%0A%7F"},
      {"\xC3\xA9\xFF", "%C3%A9%FF"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    SecretBytes out;
    append_form_urlencoded(out, c.text);
    EXPECT_EQ(out.as_text(), c.encoded);
  }
}

TEST(FormUrlencoded, AppendsAfterWhatIsThere) {
  SecretBytes out = SecretBytes::from_text("grant_type=");
  append_form_urlencoded(out, "urn:x device");
  EXPECT_EQ(out.as_text(), "grant_type=urn%3Ax+device");
}

TEST(FormUrlencoded, EncodesFieldsInOrderWithinOneReservation) {
  const std::vector<FormField> fields = {
      {"grant_type", "refresh_token"}, {"refresh_token", "a b/c"}, {"", ""}, {"k&", "=v"}};
  const SecretBytes body = encode_form(fields);
  EXPECT_EQ(body.as_text(), "grant_type=refresh_token&refresh_token=a+b%2Fc&=&k%26=%3Dv");
  // Reserved once at its full size: no reallocation left a copy of the secret behind.
  EXPECT_EQ(body.capacity(), body.size());
  EXPECT_EQ(encode_form({}).as_text(), "");
}

}  // namespace
}  // namespace trelvo::auth
