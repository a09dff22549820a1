// The declarative record reader, proved on a record of the tests' own with every presence.
#include "json/json_record.hpp"

#include <gmock/gmock.h>

#include <optional>
#include <string>
#include <vector>

namespace trelvo::auth {
namespace {

// Field order differs from member order on purpose: the JSON order is the table's.
struct Sample {
  // Stands first here but third in the table, so an array record supplies it at index 2.
  std::uint64_t count = 0;
  SecretString secret;
  std::optional<std::string> note;
  // The value kept when `label` is absent. A null does not select it: that fails as a wrong type.
  std::string label = "none";
  std::optional<Uuid> id;
};

// Type errors quote the first text (`expected struct Sample`), length errors the second (`expected
// struct Sample with 5 elements`). The order of the entries sets the array positions and also
// which missing field is named first: `{}` lacks both secret and count, and secret is reported.
constexpr auto kSample = json_record<Sample>("struct Sample", "struct Sample with 5 elements",
                                             json_required("secret", &Sample::secret),  //
                                             json_optional("note", &Sample::note),      //
                                             json_required("count", &Sample::count),    //
                                             json_defaulted("label", &Sample::label),   //
                                             json_optional("id", &Sample::id));

// A record nested inside another one, with a value reader of its own.
struct Outer {
  Sample inner;
  std::string shout;
};

// A failure to read the string is passed on unchanged. The check on the text comes after the
// string is consumed, so its error points at the closing quote.
Result<std::string, JsonError> read_shout(JsonReader& reader) {
  std::string text;
  if (auto r = reader.read_string(text); !r) return unexpected(std::move(r).error());
  // The empty test has to come first, because back() on an empty string is undefined.
  if (text.empty() || text.back() != '!') {
    return unexpected(reader.here(JsonError::custom("not a shout: " + text)));
  }
  return text;
}

// The third argument sets how a member is read: a whole record does it for `inner`, a plain
// function for `shout`. Errors from either carry positions in the outer text.
constexpr auto kOuter = json_record<Outer>("struct Outer", "struct Outer with 2 elements",
                                           json_required("inner", &Outer::inner, kSample),
                                           json_required("shout", &Outer::shout, read_shout));

// Success and failure both become one string, so a table case needs a single comparison.
std::string error_of(std::string_view text) {
  auto r = kSample.read(text);
  return r ? std::string("ok") : r.error().to_string();
}

// The object has its keys out of table order and an unknown `extra` member, which is skipped with
// all its nesting. The array must follow the table: secret, note, count, label, id. Both UUID
// spellings print in lower case with hyphens.
TEST(JsonRecord, ObjectAndArrayFormsGiveTheSameRecord) {
  const char* const forms[] = {
      R"({"count": 7, "secret": "s\u00e9", "note": "n", "label": "l",
          "id": "67E55044-10B1-426F-9247-BB680E5FE0C8", "extra": {"a": [1, {"b": null}]}})",
      R"(["s\u00e9", "n", 7, "l", "67e5504410b1426f9247bb680e5fe0c8"])",
  };
  for (const char* text : forms) {
    SCOPED_TRACE(text);
    auto r = kSample.read(std::string_view(text));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->secret.reveal(), "s\xc3\xa9");
    EXPECT_EQ(r->note, "n");
    EXPECT_EQ(r->count, 7u);
    EXPECT_EQ(r->label, "l");
    ASSERT_TRUE(r->id);
    EXPECT_EQ(r->id->to_string(), "67e55044-10b1-426f-9247-bb680e5fe0c8");
  }
}

// For an optional field, null and absence give the same empty value. An array may stop after count
// at index 2, since label and id behind it can both be left out.
TEST(JsonRecord, AbsentNullAndDefaultedFields) {
  for (const char* text : {R"({"secret": "s", "count": 1})", R"({"secret":"s","count":1,
       "note": null, "id": null})",
                           R"(["s", null, 1])", R"(["s"  ,null,1,"none",null])"}) {
    SCOPED_TRACE(text);
    auto r = kSample.read(std::string_view(text));
    ASSERT_TRUE(r) << r.error().to_string();
    EXPECT_EQ(r->note, std::nullopt);
    EXPECT_EQ(r->id, std::nullopt);
    EXPECT_EQ(r->label, "none");
  }
}

// A missing field is reported at the closing brace, once no later key can supply it. A duplicate
// is reported at the colon after the second key, before its value is read: column 20 in
// `{"note":null,"note":"x"}`. There the null already counts as the field having been given.
TEST(JsonRecord, RecordErrors) {
  struct Case {
    const char* name;
    const char* text;
    const char* expected;
  };
  // In `["s"]` the optional note at index 1 may be absent but count at index 2 may not, so the
  // length reported is 2 although the array holds one element.
  const Case cases[] = {
      {"empty object names the first field", "{}", "missing field `secret` at line 1 column 2"},
      {"missing after others", "{\"secret\": \"s\"\n}", "missing field `count` at line 2 column 1"},
      {"duplicate", R"({"secret":"a","secret":"b","count":1})",
       "duplicate field `secret` at line 1 column 23"},
      {"duplicate after null", R"({"note":null,"note":"x"})",
       "duplicate field `note` at line 1 column 20"},
      {"keys are exact", R"({"Secret":"a","count":1})",
       "missing field `secret` at line 1 column 24"},
      {"null in a required field", R"({"secret":null})",
       "invalid type: null, expected a string at line 1 column 14"},
      {"null in a defaulted field", R"({"label":null})",
       "invalid type: null, expected a string at line 1 column 13"},
      {"negative count", R"({"secret":"s","count":-1})",
       "invalid value: integer `-1`, expected u64 at line 1 column 24"},
      {"quoted count", R"({"secret":"s","count":"1"})",
       "invalid type: string \"1\", expected u64 at line 1 column 25"},
      {"bad uuid", R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0cx"})",
       "UUID parsing failed: invalid character: expected a hexadecimal digit, found `x` at 36 "
       "at line 1 column 44"},
      {"uuid not a string", R"({"id":5})",
       "invalid type: integer `5`, expected a formatted UUID string at line 1 column 7"},
      {"string for the record", R"("abc")",
       "invalid type: string \"abc\", expected struct Sample at line 1 column 5"},
      {"number for the record", "5",
       "invalid type: integer `5`, expected struct Sample at line 1 "
       "column 1"},
      {"empty array", "[]",
       "invalid length 0, expected struct Sample with 5 elements at line 1 "
       "column 2"},
      {"array skips the optional index", R"(["s"])",
       "invalid length 2, expected struct Sample with 5 elements at line 1 column 5"},
      {"array too long", R"(["s",null,1,"l",null,2])", "trailing characters at line 1 column 22"},
      {"array trailing comma", R"(["s",null,1,"l",null,])", "trailing comma at line 1 column 22"},
      {"array comma before end", R"(["s",null,1,])", "trailing comma at line 1 column 13"},
      {"bad skipped value", R"({"x":[1,}])", "expected value at line 1 column 9"},
      {"text after record", R"({"secret":"s","count":1}x)",
       "trailing characters at line 1 column "
       "25"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_of(c.text), c.expected);
  }
}

TEST(JsonRecord, SkippedValuesShareTheDepthLimit) {
  // The record itself is the first level.
  const std::string ok =
      "{\"x\":" + std::string(127, '[') + std::string(127, ']') + ",\"secret\":\"s\",\"count\":1}";
  // The record and 127 arrays make 128 open levels, the deepest nesting accepted.
  EXPECT_EQ(error_of(ok), "ok");
  // `{"x":` takes five columns, so the 128th bracket, which opens level 129, is at column 133. The
  // required fields can be left out because the limit stops the reader before they are missed.
  const std::string deep = "{\"x\":" + std::string(128, '[') + std::string(128, ']') + "}";
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column 133");
}

TEST(JsonRecord, RecordsNestAndCustomReadersGetThePosition) {
  // Each level picks its own form: here an array record sits inside an object, and the next text
  // does the reverse.
  auto ok = kOuter.read(std::string_view(R"({"shout":"hey!","inner":["s",null,3]})"));
  ASSERT_TRUE(ok) << ok.error().to_string();
  EXPECT_EQ(ok->inner.count, 3u);
  EXPECT_EQ(ok->shout, "hey!");

  auto bad = kOuter.read(std::string_view(R"([{"secret":"s","count":3}, "hey"])"));
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().to_string(), "not a shout: hey at line 1 column 32");
  // Column 20 is the inner closing brace: the inner record fails as it ends, before the outer one
  // can miss `shout`.
  auto inner = kOuter.read(std::string_view(R"({"inner":{"count":3}})"));
  ASSERT_FALSE(inner);
  EXPECT_EQ(inner.error().to_string(), "missing field `secret` at line 1 column 20");
}

TEST(JsonRecord, ReadsBytes) {
  const std::string text = R"({"secret":"s","count":2})";
  // The span passed to read() only views this vector, so it must stay alive during the call.
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  auto r = kSample.read(std::span<const std::uint8_t>(bytes));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->count, 2u);
}

}  // namespace
}  // namespace trelvo::auth
