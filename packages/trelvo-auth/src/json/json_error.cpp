/*
 * Builds the texts of JSON errors and of the "found" parts that go into them. The json_found
 * functions describe a value that was read, and JsonReader passes that description to invalid_type
 * or invalid_value, which joins it to the caller's expecting text. The factories leave the
 * position empty; the reader attaches it afterwards, and to_string then adds it as a suffix.
 */
#include "json/json_error.hpp"

#include <array>
#include <charconv>
#include <cstdint>

#include "text/debug_format.hpp"

namespace trelvo::auth {

namespace {

std::string tick(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  out += '`';
  out += text;
  out += '`';
  return out;
}

// `found` and `expected` go in as given, so quoting is the caller's job: "invalid type: " with
// "integer `5`" and "a string" gives "invalid type: integer `5`, expected a string".
std::string found_expected(std::string_view what, std::string_view found,
                           std::string_view expected) {
  std::string m(what);
  m += found;
  m += ", expected ";
  m += expected;
  return m;
}

}  // namespace

JsonError JsonError::missing_field(std::string_view key) {
  return JsonError("missing field " + tick(key));
}

JsonError JsonError::duplicate_field(std::string_view key) {
  return JsonError("duplicate field " + tick(key));
}

JsonError JsonError::invalid_type(std::string_view found, std::string_view expected) {
  return JsonError(found_expected("invalid type: ", found, expected));
}

JsonError JsonError::invalid_value(std::string_view found, std::string_view expected) {
  return JsonError(found_expected("invalid value: ", found, expected));
}

// JsonRecord passes the index of the first required element that is absent, so an array with one
// of two required values gives "invalid length 1".
JsonError JsonError::invalid_length(std::size_t length, std::string_view expected) {
  std::string m = "invalid length " + std::to_string(length) + ", expected ";
  m += expected;
  return JsonError(std::move(m));
}

JsonError JsonError::unknown_variant(std::string_view variant, std::string_view expected) {
  std::string m = "unknown variant " + tick(variant) + ", expected ";
  m += expected;
  return JsonError(std::move(m));
}

std::string JsonError::to_string() const {
  if (!position_) return message_;
  return message_ + " at line " + std::to_string(position_->line) + " column " +
         std::to_string(position_->column);
}

namespace json_found {

std::string string(std::string_view text) { return "string " + debug_quoted(text); }

std::string integer(std::string_view decimal) { return "integer " + tick(decimal); }

// Takes the digits and the exponent from the scientific form and places the decimal point itself.
std::string floating(double value) {
  // The shortest round-trip digits, written out without an exponent.
  std::array<char, 32> buf{};
  auto [end, ec] =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::scientific);
  if (ec != std::errc()) return "floating point `NaN`";
  const std::string_view sci(buf.data(), static_cast<std::size_t>(end - buf.data()));
  const std::size_t e = sci.find('e');
  // Infinity and NaN have no exponent part, so they are reported as they stand.
  if (e == std::string_view::npos) return "floating point " + tick(sci);  // inf or nan
  std::string text;
  std::string_view mantissa = sci.substr(0, e);
  if (mantissa.front() == '-') {
    text += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits += c;
  }
  int exponent = 0;
  // std::from_chars rejects a leading plus sign, so it is stepped over; a minus sign is left for
  // it to read.
  std::from_chars(sci.data() + e + 1 + (sci[e + 1] == '+'), sci.data() + sci.size(), exponent);
  if (exponent < 0) {
    text += "0.";
    // 0.0025 arrives as 2.5e-03: two zeros, then the digits 25.
    text.append(static_cast<std::size_t>(-exponent - 1), '0');
    text += digits;
  } else {
    const auto int_digits = static_cast<std::size_t>(exponent) + 1;
    // 1500 arrives as 1.5e+03: four integer digits, so 15 is padded with two zeros and ".0"
    // follows. 12.5 has digits 125 and two integer digits, so it takes the other branch.
    if (digits.size() <= int_digits) {
      text += digits;
      text.append(int_digits - digits.size(), '0');
      text += ".0";
    } else {
      text += digits.substr(0, int_digits);
      text += '.';
      text += digits.substr(int_digits);
    }
  }
  return "floating point " + tick(text);
}

std::string boolean(bool value) { return value ? "boolean `true`" : "boolean `false`"; }

}  // namespace json_found

}  // namespace trelvo::auth
