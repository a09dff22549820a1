/*
 * Checks the generic JSON tree by parsing text, inspecting the nodes and writing them out again.
 * Parsing turns each number into an unsigned, signed or floating alternative, and the writer has
 * to keep that choice visible so that a second parse gives an equal tree. Object members come out
 * sorted by key, which makes the written text predictable.
 */
#include "json/json_value.hpp"

#include <gmock/gmock.h>

#include <string>

#include "json/json_writer.hpp"

namespace trelvo::auth {
namespace {

std::string compact(const JsonValue& value) {
  std::string out;
  write_json_value(out, value);
  return out;
}

TEST(JsonValue, ObjectsAreSortedAndTheLastDuplicateWins) {
  auto v = read_json_value(
      R"( {"om_code": "USAGE_LIMIT_EXCEEDED", "b": [true, null], "om_code": "ORG_NOT_PROVISIONED",
           "a": {"z": 1, "y": -2}} )");
  ASSERT_TRUE(v) << v.error().to_string();
  ASSERT_NE(v->find("om_code"), nullptr);
  EXPECT_EQ(*v->find("om_code")->as_string(), "ORG_NOT_PROVISIONED");
  EXPECT_EQ(v->find("missing"), nullptr);
  EXPECT_EQ(compact(*v), R"({"a":{"y":-2,"z":1},"b":[true,null],"om_code":"ORG_NOT_PROVISIONED"})");
}

// Non-negative integers become uint64 and negative ones int64. A fraction, an exponent or a value
// too large for uint64 gives a double, as with 18446744073709551616, one above the maximum.
TEST(JsonValue, NumbersKeepTheirForm) {
  auto v = read_json_value(
      "[0, 18446744073709551615, -1, -9223372036854775808, 1.5, 1e3, -0, "
      "18446744073709551616]");
  ASSERT_TRUE(v) << v.error().to_string();
  const JsonArray& a = *v->as_array();
  EXPECT_EQ(a[0].data, JsonValue::Data(std::uint64_t{0}));
  EXPECT_EQ(a[1].data, JsonValue::Data(std::uint64_t{18446744073709551615u}));
  EXPECT_EQ(a[2].data, JsonValue::Data(std::int64_t{-1}));
  EXPECT_EQ(a[3].data, JsonValue::Data(std::int64_t{INT64_MIN}));
  EXPECT_EQ(a[4].data, JsonValue::Data(1.5));
  EXPECT_EQ(a[5].data, JsonValue::Data(1000.0));
  ASSERT_TRUE(std::holds_alternative<double>(a[6].data));
  // An integer cannot hold the sign of -0, and -0.0 compares equal to 0.0, so the sign bit is
  // tested directly.
  EXPECT_TRUE(std::signbit(std::get<double>(a[6].data)));
  EXPECT_EQ(a[7].data, JsonValue::Data(18446744073709551616.0));
}

TEST(JsonValue, WrittenValuesReadBackWithTheSameNumberForms) {
  const std::string text = R"([60.00,-0,1e300,0.5,7,-7,{"k":"v\n"}])";
  auto v = read_json_value(text);
  ASSERT_TRUE(v);
  const std::string written = compact(*v);
  // 60.00 loses a zero but keeps `.0`; written as `60` it would read back as an integer and the
  // trees would differ.
  EXPECT_EQ(written, R"([60.0,-0.0,1e+300,0.5,7,-7,{"k":"v\n"}])");
  auto again = read_json_value(written);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *v);
}

TEST(JsonValue, NonObjectsAndTrailingTextAreReadAsTheyAre) {
  EXPECT_EQ(read_json_value(R"( "text" )")->as_string()->size(), 4u);
  EXPECT_TRUE(read_json_value("null")->is_null());
  auto trailing = read_json_value("{} {}");
  ASSERT_FALSE(trailing);
  EXPECT_EQ(trailing.error().to_string(), "trailing characters at line 1 column 4");
}

}  // namespace
}  // namespace trelvo::auth
