// JSON writers: strings with the library's escaping, flat objects in compact and two-space
// pretty form, and compact JsonValue text.
//
// Escaping: `"` and `\` get a backslash; U+0008, U+0009, U+000A, U+000C and U+000D become
// \b \t \n \f \r; every other character below U+0020 becomes \u00xx in lower-case hexadecimal;
// everything else (U+007F, '/', non-ASCII) is written unchanged as UTF-8.
//
// Out is std::string or SecretString (token texts are secrets, so the text they are written
// into is one too). Writing into memory cannot fail.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.hpp"
#include "secret.hpp"

namespace trelvo::auth {

enum class JsonStyle {
  kCompact,  // {"a":1,"b":"x"}
  kPretty,   // "{", LF, `  "a": 1` lines joined by ",", LF, "}"; no LF after the brace
};

// Appends text as a JSON string, quotes included.
template <class Out>
void write_json_string(Out& out, std::string_view text);

// Writes one object member by member: the constructor writes "{", finish() the "}". Used once
// per object; the fields come out in the order they are added.
template <class Out>
class JsonObjectWriter {
 public:
  JsonObjectWriter(Out& out, JsonStyle style);
  JsonObjectWriter(const JsonObjectWriter&) = delete;
  JsonObjectWriter& operator=(const JsonObjectWriter&) = delete;

  void string_field(std::string_view key, std::string_view value);
  void u64_field(std::string_view key, std::uint64_t value);
  // A value that is already JSON text.
  void raw_field(std::string_view key, std::string_view json);
  void finish();

 private:
  void key(std::string_view key);

  Out& out_;
  JsonStyle style_;
  bool empty_ = true;
};

// Appends the compact JSON text of a value; object members in key order.
void write_json_value(std::string& out, const JsonValue& value);

}  // namespace trelvo::auth
