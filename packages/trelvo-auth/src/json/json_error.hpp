// JsonError: the failure value of every JSON reader of the library.
//
// A message and, once the reader has attached it, the position where reading stopped. The
// display form is the message followed by " at line {} column {}" (lines from 1, the column
// being the number of characters of that line read when the failure was found). Messages are
// built through the named factories below so that no reader assembles one by hand.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo::auth {

struct JsonPosition {
  std::size_t line = 1;
  std::size_t column = 0;

  friend bool operator==(const JsonPosition&, const JsonPosition&) = default;
};

class JsonError {
 public:
  explicit JsonError(std::string message, std::optional<JsonPosition> position = std::nullopt)
      : message_(std::move(message)), position_(position) {}

  // Record errors. `found` is a found part from describe_found (for example "integer `5`").
  static JsonError missing_field(std::string_view key);
  static JsonError duplicate_field(std::string_view key);
  static JsonError invalid_type(std::string_view found, std::string_view expected);
  static JsonError invalid_value(std::string_view found, std::string_view expected);
  static JsonError invalid_length(std::size_t length, std::string_view expected);
  static JsonError unknown_variant(std::string_view variant, std::string_view expected);
  // A value reader's own text ("UUID parsing failed: ...", "Invalid workspace ID: ...").
  static JsonError custom(std::string message) { return JsonError(std::move(message)); }

  // The message without the position suffix.
  const std::string& message() const noexcept { return message_; }
  const std::optional<JsonPosition>& position() const noexcept { return position_; }
  JsonError& at(JsonPosition position) noexcept {
    position_ = position;
    return *this;
  }

  // The message followed by " at line {} column {}" when the position is known.
  std::string to_string() const;

  friend bool operator==(const JsonError&, const JsonError&) = default;

 private:
  std::string message_;
  std::optional<JsonPosition> position_;
};

// Found parts of the invalid type / invalid value messages.
namespace json_found {
inline constexpr std::string_view kNull = "null";
inline constexpr std::string_view kSequence = "sequence";
inline constexpr std::string_view kMap = "map";
// `string "<text>"`, the text in its debug quoted form.
std::string string(std::string_view text);
std::string integer(std::string_view decimal);
// The value in its shortest round-trip decimal form, ".0" added to an integral value.
std::string floating(double value);
std::string boolean(bool value);
}  // namespace json_found

}  // namespace trelvo::auth
