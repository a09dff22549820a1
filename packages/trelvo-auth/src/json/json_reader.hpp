// JsonReader: the strict pull reader under every JSON record of the library.
//
// It walks one JSON text held by the caller (the reader owns nothing) and hands out values one
// at a time. White space is only space, tab, line feed and carriage return; strings must be
// valid UTF-8; arrays and objects may nest at most kMaxDepth levels, skipped values included.
// Every failure is a JsonError carrying the position where reading stopped. After the first
// failure the reader must not be used again. One reader belongs to one thread.
//
// Value readers (see json_record.hpp) are functions `Result<T, JsonError>(JsonReader&)` built
// on the typed reads below; each typed read reports a value of another kind as an invalid type
// with the caller's expecting text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "json/json_error.hpp"
#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth {

enum class JsonKind { kNull, kBoolean, kNumber, kString, kArray, kObject };

// A number as read: a non-negative integer, a negative integer, or anything else (fraction,
// exponent, -0, out of the 64-bit integer ranges) as a 64-bit float.
using JsonNumber = std::variant<std::uint64_t, std::int64_t, double>;

class JsonReader {
 public:
  static constexpr std::size_t kMaxDepth = 128;

  explicit JsonReader(std::string_view text) noexcept : text_(text) {}
  explicit JsonReader(std::span<const std::uint8_t> bytes) noexcept
      : text_(reinterpret_cast<const char*>(bytes.data()), bytes.size()) {}

  // Skips white space and tells the kind of the next value without reading it. Fails with
  // "EOF while parsing a value" at the end of the input and "expected value" at a character
  // that starts no value.
  Result<JsonKind, JsonError> peek_kind();

  // Typed reads. Each skips white space first; a value of another kind is read and reported
  // as "invalid type: {found}, expected {expected}".
  Result<void, JsonError> read_string(std::string& out, std::string_view expected = "a string");
  Result<void, JsonError> read_string(SecretString& out, std::string_view expected = "a string");
  Result<std::uint64_t, JsonError> read_u64(std::string_view expected = "u64");
  Result<bool, JsonError> read_bool(std::string_view expected = "a boolean");
  Result<JsonNumber, JsonError> read_number(std::string_view expected = "a number");
  // Reads `null` and returns true when it comes next; otherwise reads nothing.
  Result<bool, JsonError> read_null();
  // Reads one value of any kind and drops it; it must still be well-formed.
  Result<void, JsonError> skip_value();

  // Arrays and objects. begin_* reads the bracket (checking the depth) or reports an invalid
  // type; next_* then tells whether another element or member follows, reading the separator,
  // and for a member its key and the `:`. When they return false the closing bracket has been
  // read. `first` is true only for the call right after begin_*.
  Result<void, JsonError> begin_array(std::string_view expected);
  Result<bool, JsonError> next_element(bool first);
  Result<void, JsonError> begin_object(std::string_view expected);
  Result<bool, JsonError> next_member(bool first, std::string& key);
  // Closes an array of a fixed number of elements once they are all read: "trailing
  // characters" at a further element, "trailing comma" at a comma before the `]`.
  Result<void, JsonError> end_array();

  // Reads the next value, whatever it is, and returns the invalid type error naming it.
  JsonError invalid_type(std::string_view expected);
  // Checks that only white space is left ("trailing characters" otherwise).
  Result<void, JsonError> finish();

  // Attaches the position after the characters read so far; for errors a value reader finds
  // once its value is read (missing fields, bad UUIDs, unknown variants).
  JsonError here(JsonError error) const;

 private:
  // Lexical reads (json_scan.cpp); each starts at the first character of its token.
  template <class Sink>
  Result<void, JsonError> scan_string_into(Sink& sink);
  Result<void, JsonError> scan_string(std::string& out);
  Result<void, JsonError> scan_string(SecretString& out);
  Result<void, JsonError> skip_string();
  Result<JsonNumber, JsonError> scan_number(bool keep);
  Result<void, JsonError> scan_literal(std::string_view word);
  Result<void, JsonError> enter();
  JsonError fail_at_next(std::string message) const;
  JsonError fail_at_end(std::string message) const;
  JsonError fail_at(std::size_t offset, std::string message) const;
  void skip_white_space() noexcept;
  bool at_end() const noexcept { return pos_ >= text_.size(); }
  char next() const noexcept { return text_[pos_]; }

  std::string_view text_;
  std::size_t pos_ = 0;    // bytes read so far
  std::size_t depth_ = 0;  // arrays and objects open at pos_
};

}  // namespace trelvo::auth
