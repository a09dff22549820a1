// Uuid: a 128-bit identifier (client and dataset identifiers, this device's instance id).
//
// A plain value. parse() accepts the four usual text forms in either case: 32 hexadecimal
// digits, the hyphenated 8-4-4-4-12 form, that form in braces, and that form after the prefix
// "urn:uuid:". to_string() gives the lower-case hyphenated form, to_simple_string() the
// 32 digits alone. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

#include "result.hpp"

namespace trelvo::auth {

class Uuid {
 public:
  Uuid() = default;  // the nil identifier
  explicit Uuid(const std::array<std::uint8_t, 16>& bytes) noexcept : bytes_(bytes) {}

  // The failure is the reason, naming the bad character or the length.
  static Result<Uuid, std::string> parse(std::string_view text);
  // A random version-4 identifier from the operating system's random source.
  static Result<Uuid, std::error_code> random_v4();

  std::string to_string() const;
  // The 32 lower-case hexadecimal digits without hyphens.
  std::string to_simple_string() const;
  const std::array<std::uint8_t, 16>& bytes() const noexcept { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;

 private:
  std::array<std::uint8_t, 16> bytes_{};
};

}  // namespace trelvo::auth
