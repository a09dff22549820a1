// The strict reader's syntax messages and positions, through the generic value reader.
#include "json/json_reader.hpp"

#include <gmock/gmock.h>

#include <string>

#include "json/json_value.hpp"

namespace trelvo::auth {
namespace {

std::string error_of(std::string_view text) {
  auto value = read_json_value(text);
  return value ? std::string("ok") : value.error().to_string();
}

struct Case {
  const char* name;
  std::string text;
  const char* expected;  // the display of the error, or "ok"
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.text), c.expected) << c.text;
  }
}

TEST(JsonReader, StructuralErrorsNameTheOffendingCharacter) {
  run({
      {"empty", "", "EOF while parsing a value at line 1 column 0"},
      {"blanks only", " \t\r\n ", "EOF while parsing a value at line 2 column 1"},
      {"open object", "{", "EOF while parsing an object at line 1 column 1"},
      {"key then end", R"({"a")", "EOF while parsing an object at line 1 column 4"},
      {"colon then end", R"({"a":)", "EOF while parsing a value at line 1 column 5"},
      {"comma then end", R"({"a":1,)", "EOF while parsing an object at line 1 column 7"},
      {"missing colon", R"({"a" 1})", "expected `:` at line 1 column 6"},
      {"missing comma", R"({"a":1 "b":2})", "expected `,` or `}` at line 1 column 8"},
      {"number key", R"({1:2})", "key must be a string at line 1 column 2"},
      {"comma before brace", R"({"a":1,})", "trailing comma at line 1 column 8"},
      {"open list", "[", "EOF while parsing a list at line 1 column 1"},
      {"list then end", "[1", "EOF while parsing a list at line 1 column 2"},
      {"list comma then end", "[1,", "EOF while parsing a value at line 1 column 3"},
      {"list missing comma", "[1 2]", "expected `,` or `]` at line 1 column 4"},
      {"comma before bracket", "[1,]", "trailing comma at line 1 column 4"},
      {"leading comma", "[,1]", "expected value at line 1 column 2"},
      {"bad start", "@", "expected value at line 1 column 1"},
      {"bad literal", "[nul]", "expected ident at line 1 column 5"},
      {"cut literal", "tru", "EOF while parsing a value at line 1 column 3"},
      {"capital literal", "True", "expected value at line 1 column 1"},
      {"text after value", "{} x", "trailing characters at line 1 column 4"},
      {"second value", "1 2", "trailing characters at line 1 column 3"},
      {"form feed is no blank", "\f1", "expected value at line 1 column 1"},
      {"no-break space is no blank", "1\xc2\xa0", "trailing characters at line 1 column 2"},
      {"later line", "{\n  \"a\": 1,\n  \"b\": x\n}", "expected value at line 3 column 8"},
      {"blanks around", " \r\n\t{\"a\" : [ 1 , 2 ] }\n ", "ok"},
  });
}

TEST(JsonReader, StringErrors) {
  run({
      {"cut string", R"(["abc)", "EOF while parsing a string at line 1 column 5"},
      {"cut escape", R"(["a\)", "EOF while parsing a string at line 1 column 4"},
      {"cut hex", R"(["\u12)", "EOF while parsing a string at line 1 column 6"},
      {"unknown escape", R"(["a\qb"])", "invalid escape at line 1 column 5"},
      {"bad hex digit", R"(["\u12G4"])", "invalid escape at line 1 column 7"},
      {"raw control", "[\"a\x01\"]",
       "control character (\\u0000-\\u001F) found while parsing a "
       "string at line 1 column 4"},
      {"raw line feed", "[\"a\nb\"]",
       "control character (\\u0000-\\u001F) found while parsing a "
       "string at line 1 column 4"},
      {"lone leading", R"(["\ud800"])", "lone leading surrogate in hex escape at line 1 column 8"},
      {"leading then text", R"(["\ud800x"])",
       "lone leading surrogate in hex escape at line 1 column 8"},
      {"leading then other escape", R"(["\ud800\u0041"])",
       "invalid unicode code point at line 1 column 14"},
      {"lone trailing", R"(["\udc00"])",
       "lone trailing surrogate in hex escape at line 1 column 8"},
      {"pair", R"(["\ud83d\ude00", "\u00e9\u0000"])", "ok"},
      {"raw delete and slash", "[\"\x7f/\\/\"]", "ok"},
      {"invalid byte", "[\"\xff\"]", "invalid unicode code point at line 1 column 3"},
      {"stray continuation", "[\"\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"overlong", "[\"\xc0\xaf\"]", "invalid unicode code point at line 1 column 3"},
      {"encoded surrogate", "[\"\xed\xa0\x80\"]", "invalid unicode code point at line 1 column 3"},
      {"beyond U+10FFFF", "[\"\xf4\x90\x80\x80\"]",
       "invalid unicode code point at line 1 column 3"},
      {"cut sequence", "[\"\xe2\x82\"]", "invalid unicode code point at line 1 column 3"},
      {"characters, not bytes", "[\"\xc3\xa9\xe2\x82\xac\" x]",
       "expected `,` or `]` at line 1 column 7"},
      {"bad key", "{\"\xff\":1}", "invalid unicode code point at line 1 column 3"},
  });
}

TEST(JsonReader, NumberErrors) {
  run({
      {"minus alone", "[-]", "invalid number at line 1 column 3"},
      {"minus at end", "-", "invalid number at line 1 column 1"},
      {"leading zero", "[01]", "invalid number at line 1 column 3"},
      {"dot without digits", "[1.]", "invalid number at line 1 column 4"},
      {"exponent without digits", "[1e+]", "invalid number at line 1 column 5"},
      {"plus sign", "[+1]", "expected value at line 1 column 2"},
      {"leading dot", "[.5]", "expected value at line 1 column 2"},
      {"overflow", "[1e400]", "number out of range at line 1 column 6"},
      {"underflow reads as zero", "[1e-400, -0.0, 0e999999999999]", "ok"},
      {"valid forms", "[0, -0, 1.5e-3, 2E+2, 18446744073709551616, -9223372036854775809]", "ok"},
  });
}

TEST(JsonReader, NestingDeeperThan128Fails) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  EXPECT_EQ(error_of(ok), "ok");
  const std::string deep = std::string(129, '[') + std::string(129, ']');
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 129");
  std::string objects;
  for (int i = 0; i < 129; ++i) objects += "{\"a\":";
  EXPECT_EQ(error_of(objects), "recursion limit exceeded at line 1 column 641");
  // A deep but unclosed text fails at the limit, not at the end of the input.
  EXPECT_EQ(error_of(std::string(100000, '[')), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, SkippedValuesCountTowardsTheDepth) {
  const std::string ok = std::string(128, '[') + std::string(128, ']');
  JsonReader reader(ok);
  EXPECT_TRUE(reader.skip_value());
  const std::string too_deep = std::string(129, '[') + std::string(129, ']');
  JsonReader deep(too_deep);
  auto r = deep.skip_value();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().to_string(), "recursion limit exceeded at line 1 column 129");
}

TEST(JsonReader, FoundPartsDescribeTheValue) {
  struct FoundCase {
    const char* text;
    const char* message;
  };
  const FoundCase cases[] = {
      {"null", "invalid type: null, expected u64"},
      {"true", "invalid type: boolean `true`, expected u64"},
      {"\"a\\\"b\\\\c\\n\\u0001\\u007f\"",
       "invalid type: string \"a\\\"b\\\\c\\n\\u{1}\\u{7f}\", expected u64"},
      {"[1]", "invalid type: sequence, expected u64"},
      {"{}", "invalid type: map, expected u64"},
      {"1.0", "invalid type: floating point `1.0`, expected u64"},
      {"1e3", "invalid type: floating point `1000.0`, expected u64"},
      {"-0", "invalid type: floating point `-0.0`, expected u64"},
      {"0.1", "invalid type: floating point `0.1`, expected u64"},
      {"-1.25e-5", "invalid type: floating point `-0.0000125`, expected u64"},
      {"123.456e1", "invalid type: floating point `1234.56`, expected u64"},
      {"1e21", "invalid type: floating point `1000000000000000000000.0`, expected u64"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64"},
      {"-9223372036854775809",
       "invalid type: floating point `-9223372036854776000.0`, expected u64"},
      {"-1", "invalid value: integer `-1`, expected u64"},
      {"-9223372036854775808", "invalid value: integer `-9223372036854775808`, expected u64"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    JsonReader reader{std::string_view(c.text)};
    auto r = reader.read_u64();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), c.message);
  }
  for (const char* text : {"0", "18446744073709551615"}) {
    JsonReader reader{std::string_view(text)};
    auto r = reader.read_u64();
    ASSERT_TRUE(r) << text;
    EXPECT_EQ(std::to_string(*r), text);
  }
}

TEST(JsonReader, TypeErrorsStopAfterTheValueOrAtTheBracket) {
  JsonReader string_reader(R"(  "abc" )");
  auto s = string_reader.read_u64();
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().position(), (JsonPosition{1, 7}));
  JsonReader list_reader("  [1]");
  auto l = list_reader.read_u64();
  ASSERT_FALSE(l);
  EXPECT_EQ(l.error().position(), (JsonPosition{1, 3}));
}

}  // namespace
}  // namespace trelvo::auth
