// JsonValue: a JSON value of any shape, for bodies that are not records (the 402 billing body).
//
// Objects are key-sorted maps; a key that occurs twice keeps its last value. Numbers keep the
// form they were read in: a non-negative integer, a negative integer or a 64-bit float (see
// JsonNumber). Reading follows the strict reader's rules. A plain value; any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json_reader.hpp"
#include "json/json_values.hpp"

namespace trelvo::auth {

struct JsonValue;
using JsonArray = std::vector<JsonValue>;
using JsonObject = std::map<std::string, JsonValue, std::less<>>;

struct JsonValue {
  using Data = std::variant<std::nullptr_t, bool, std::uint64_t, std::int64_t, double, std::string,
                            JsonArray, JsonObject>;
  Data data = nullptr;

  bool is_null() const noexcept { return std::holds_alternative<std::nullptr_t>(data); }
  // The alternative when the value holds it, else nullptr.
  const std::string* as_string() const noexcept { return std::get_if<std::string>(&data); }
  const JsonObject* as_object() const noexcept { return std::get_if<JsonObject>(&data); }
  const JsonArray* as_array() const noexcept { return std::get_if<JsonArray>(&data); }
  // The member `key` of an object, else nullptr.
  const JsonValue* find(std::string_view key) const;

  friend bool operator==(const JsonValue&, const JsonValue&) = default;
};

// Reads one value of any shape at the reader's position.
template <>
struct JsonValueReader<JsonValue> {
  Result<JsonValue, JsonError> operator()(JsonReader& reader) const;
};

// Reads a whole JSON text holding one value, white space around it allowed.
Result<JsonValue, JsonError> read_json_value(std::string_view text);

}  // namespace trelvo::auth
