// The lexical half of JsonReader: white space, positions, literals, strings and numbers.
#include <algorithm>
#include <charconv>
#include <limits>
#include <system_error>

#include "json/json_reader.hpp"
#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kInvalidCodePoint = "invalid unicode code point";

bool is_white_space(char c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Drops what a skipped string holds.
struct NullSink {
  void push_back(char) noexcept {}
  void append(std::string_view) noexcept {}
};

// Appends the UTF-8 form of a scalar value decoded from a \u escape.
template <class Sink>
void append_utf8(Sink& sink, char32_t cp) {
  char buf[4];
  std::size_t n = 1;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xc0 | (cp >> 6));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xe0 | (cp >> 12));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xf0 | (cp >> 18));
    n = 4;
  }
  for (std::size_t k = 1; k < n; ++k) {
    buf[k] = static_cast<char>(0x80 | ((cp >> (6 * (n - 1 - k))) & 0x3f));
  }
  sink.append(std::string_view(buf, n));
}

// True when the decimal number text (already checked against the grammar) is at least one in
// magnitude, that is when a float conversion that ran out of range overflowed.
bool overflows(std::string_view text) {
  long long magnitude = 0;  // decimal exponent of the first significant digit, plus one
  bool found = false;
  std::size_t i = text[0] == '-' ? 1 : 0;
  long long int_digits = 0;
  for (; i < text.size() && is_digit(text[i]); ++i, ++int_digits) {
    if (!found && text[i] != '0') {
      found = true;
      magnitude = 0 - int_digits;
    }
  }
  magnitude += int_digits;
  if (i < text.size() && text[i] == '.') {
    for (++i; i < text.size() && is_digit(text[i]); ++i) {
      if (!found && text[i] != '0') found = true;
      if (!found) --magnitude;
    }
  }
  long long exponent = 0;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    const bool negative = text[i] == '-';
    if (text[i] == '-' || text[i] == '+') ++i;
    for (; i < text.size(); ++i) exponent = std::min(exponent * 10 + (text[i] - '0'), 1LL << 40);
    if (negative) exponent = -exponent;
  }
  return found && magnitude + exponent > 0;
}

JsonNumber convert_number(std::string_view text, bool integral, bool& out_of_range) {
  out_of_range = false;
  if (integral) {
    const bool negative = text[0] == '-';
    std::uint64_t magnitude = 0;
    auto [p, ec] =
        std::from_chars(text.data() + (negative ? 1 : 0), text.data() + text.size(), magnitude);
    if (ec == std::errc()) {
      if (!negative) return magnitude;
      constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
      if (magnitude != 0 && magnitude < kMinMagnitude) return -static_cast<std::int64_t>(magnitude);
      if (magnitude == kMinMagnitude) return std::numeric_limits<std::int64_t>::min();
      // -0 and integers below the signed range read as floats.
    }
  }
  double value = 0;
  auto [p, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec == std::errc::result_out_of_range) {
    if (overflows(text)) {
      out_of_range = true;
      return 0.0;
    }
    value = text[0] == '-' ? -0.0 : 0.0;
  }
  return value;
}

JsonPosition locate(std::string_view text, std::size_t consumed) {
  JsonPosition at;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < consumed; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  for (std::size_t i = line_start; i < consumed; ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xc0) != 0x80) ++at.column;
  }
  return at;
}

}  // namespace
JsonError JsonReader::here(JsonError error) const {
  error.at(locate(text_, pos_));
  return error;
}

JsonError JsonReader::fail_at(std::size_t offset, std::string message) const {
  JsonPosition at = locate(text_, std::min(offset, text_.size()));
  if (offset < text_.size()) ++at.column;  // the offending character counts as read
  return JsonError(std::move(message), at);
}

JsonError JsonReader::fail_at_next(std::string message) const {
  return fail_at(pos_, std::move(message));
}

JsonError JsonReader::fail_at_end(std::string message) const {
  return JsonError(std::move(message), locate(text_, text_.size()));
}

void JsonReader::skip_white_space() noexcept {
  while (!at_end() && is_white_space(next())) ++pos_;
}

Result<JsonKind, JsonError> JsonReader::peek_kind() {
  skip_white_space();
  if (at_end()) return unexpected(fail_at_end(std::string(kEofValue)));
  switch (next()) {
    case 'n':
      return JsonKind::kNull;
    case 't':
    case 'f':
      return JsonKind::kBoolean;
    case '"':
      return JsonKind::kString;
    case '[':
      return JsonKind::kArray;
    case '{':
      return JsonKind::kObject;
    default:
      if (next() == '-' || is_digit(next())) return JsonKind::kNumber;
      return unexpected(fail_at_next("expected value"));
  }
}

Result<void, JsonError> JsonReader::scan_literal(std::string_view word) {
  for (char c : word) {
    if (at_end()) return unexpected(fail_at_end(std::string(kEofValue)));
    if (next() != c) return unexpected(fail_at_next("expected ident"));
    ++pos_;
  }
  return {};
}

template <class Sink>
Result<void, JsonError> JsonReader::scan_string_into(Sink& sink) {
  ++pos_;  // the opening quote
  for (;;) {
    const std::size_t start = pos_;
    while (!at_end()) {
      const auto c = static_cast<unsigned char>(next());
      if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
      ++pos_;
    }
    if (pos_ != start) sink.append(text_.substr(start, pos_ - start));
    if (at_end()) return unexpected(fail_at_end(std::string(kEofString)));
    const auto c = static_cast<unsigned char>(next());
    if (c == '"') {
      ++pos_;
      return {};
    }
    if (c < 0x20) {
      return unexpected(
          fail_at_next("control character (\\u0000-\\u001F) found while parsing a string"));
    }
    if (c >= 0x80) {
      const auto decoded = decode_utf8(text_.substr(pos_));
      if (!decoded) return unexpected(fail_at_next(std::string(kInvalidCodePoint)));
      const std::size_t n = decoded->length;
      sink.append(text_.substr(pos_, n));
      pos_ += n;
      continue;
    }
    // A backslash escape.
    ++pos_;
    if (at_end()) return unexpected(fail_at_end(std::string(kEofString)));
    const char e = next();
    ++pos_;
    switch (e) {
      case '"':
        sink.push_back('"');
        continue;
      case '\\':
        sink.push_back('\\');
        continue;
      case '/':
        sink.push_back('/');
        continue;
      case 'b':
        sink.push_back('\b');
        continue;
      case 'f':
        sink.push_back('\f');
        continue;
      case 'n':
        sink.push_back('\n');
        continue;
      case 'r':
        sink.push_back('\r');
        continue;
      case 't':
        sink.push_back('\t');
        continue;
      case 'u':
        break;
      default:
        return unexpected(fail_at(pos_ - 1, std::string(kInvalidEscape)));
    }
    auto read_hex4 = [this]() -> Result<char32_t, JsonError> {
      char32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        if (at_end()) return unexpected(fail_at_end(std::string(kEofString)));
        const int h = hex_value(next());
        if (h < 0) return unexpected(fail_at_next(std::string(kInvalidEscape)));
        v = v * 16 + static_cast<char32_t>(h);
        ++pos_;
      }
      return v;
    };
    auto cp = read_hex4();
    if (!cp) return unexpected(std::move(cp).error());
    if (*cp >= 0xdc00 && *cp <= 0xdfff) {
      return unexpected(here(JsonError("lone trailing surrogate in hex escape")));
    }
    if (*cp >= 0xd800 && *cp <= 0xdbff) {
      if (text_.substr(pos_, 2) != "\\u") {
        if (at_end() || (next() == '\\' && pos_ + 1 == text_.size())) {
          return unexpected(fail_at_end(std::string(kEofString)));
        }
        return unexpected(here(JsonError("lone leading surrogate in hex escape")));
      }
      pos_ += 2;
      auto low = read_hex4();
      if (!low) return unexpected(std::move(low).error());
      if (*low < 0xdc00 || *low > 0xdfff) {
        return unexpected(here(JsonError(std::string(kInvalidCodePoint))));
      }
      *cp = 0x10000 + ((*cp - 0xd800) << 10) + (*low - 0xdc00);
    }
    append_utf8(sink, *cp);
  }
}

Result<JsonNumber, JsonError> JsonReader::scan_number(bool keep) {
  const std::size_t start = pos_;
  auto digits = [this] {
    while (!at_end() && is_digit(next())) ++pos_;
  };
  auto bad = [this] { return unexpected(fail_at_next(std::string(kInvalidNumber))); };
  if (next() == '-') ++pos_;
  if (at_end()) return bad();
  if (next() == '0') {
    ++pos_;
    if (!at_end() && is_digit(next())) return bad();
  } else if (is_digit(next())) {
    digits();
  } else {
    return bad();
  }
  bool integral = true;
  if (!at_end() && next() == '.') {
    ++pos_;
    integral = false;
    if (at_end() || !is_digit(next())) return bad();
    digits();
  }
  if (!at_end() && (next() == 'e' || next() == 'E')) {
    ++pos_;
    integral = false;
    if (!at_end() && (next() == '+' || next() == '-')) ++pos_;
    if (at_end() || !is_digit(next())) return bad();
    digits();
  }
  if (!keep) return JsonNumber{};
  bool out_of_range = false;
  JsonNumber n = convert_number(text_.substr(start, pos_ - start), integral, out_of_range);
  if (out_of_range) return unexpected(here(JsonError("number out of range")));
  return n;
}

Result<void, JsonError> JsonReader::scan_string(std::string& out) { return scan_string_into(out); }
Result<void, JsonError> JsonReader::scan_string(SecretString& out) { return scan_string_into(out); }
Result<void, JsonError> JsonReader::skip_string() {
  NullSink sink;
  return scan_string_into(sink);
}

}  // namespace trelvo::auth
