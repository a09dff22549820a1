/*
 * Checks the text that the JSON writer appends to a caller's string, both for single escaped
 * strings and for whole objects built field by field and closed with finish(). Escaped strings are
 * also read back through JsonReader, so the two sides must agree.
 */
#include "json/json_writer.hpp"

#include <gmock/gmock.h>

#include <string>

#include "json/json_reader.hpp"

namespace trelvo::auth {
namespace {

std::string quoted(std::string_view text) {
  std::string out;
  write_json_string(out, text);
  return out;
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  struct Case {
    // A view with a length is needed because one input contains a zero byte, where a plain C
    // string would end.
    std::string_view input;
    const char* output;
  };
  const Case cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string_view("\x00\x01\x0b\x1b\x1f", 5), R"("\u0000\u0001\u000b\u001b\u001f")"},
      {"/\x7f\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80",
       "\"/\x7f\xc3\xa9\xe2\x80\x94\xf0\x9f\x98\x80\""},
      {"", R"("")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(quoted(c.input), c.output);
    // What is written reads back as the same text.
    JsonReader reader(c.output);
    std::string back;
    ASSERT_TRUE(reader.read_string(back));
    EXPECT_EQ(back, c.input);
  }
}

TEST(JsonWriter, CompactAndPrettyObjects) {
  std::string compact;
  JsonObjectWriter<std::string> c(compact, JsonStyle::kCompact);
  c.string_field("access_token", "t\"k");
  c.u64_field("expires_at", 18446744073709551615u);
  // The value is inserted as it stands, without quotes or escaping, so the caller has to pass
  // valid JSON.
  c.raw_field("nested", "[1,2]");
  c.finish();
  EXPECT_EQ(compact, R"({"access_token":"t\"k","expires_at":18446744073709551615,"nested":[1,2]})");

  // The writer is a template over its output, so a secret can be built directly in a SecretString.
  SecretString pretty;
  JsonObjectWriter<SecretString> p(pretty, JsonStyle::kPretty);
  p.string_field("access_token", "tk");
  p.u64_field("expires_at", 0);
  p.finish();
  EXPECT_EQ(pretty.reveal(), "{\n  \"access_token\": \"tk\",\n  \"expires_at\": 0\n}");

  std::string empty;
  // With no fields, even the pretty style puts no line break between the braces.
  JsonObjectWriter<std::string>(empty, JsonStyle::kPretty).finish();
  EXPECT_EQ(empty, "{}");
}

}  // namespace
}  // namespace trelvo::auth
