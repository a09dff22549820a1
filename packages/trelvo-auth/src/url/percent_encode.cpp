#include "url/percent_encode.hpp"

namespace trelvo::auth::detail {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

}  // namespace

bool in_encode_set(std::uint8_t b, PercentEncodeSet set) noexcept {
  using S = PercentEncodeSet;
  if (b < 0x20 || b > 0x7E) return true;
  // Each set adds its own bytes to the set below it, so fall through the larger sets.
  switch (set) {
    case S::kFormUrlencoded:
      if (b == '!' || (b >= '\'' && b <= ')') || b == '~') return true;
      [[fallthrough]];
    case S::kComponent:
      if ((b >= '$' && b <= '&') || b == '+' || b == ',') return true;
      [[fallthrough]];
    case S::kUserinfo:
      if (b == '/' || b == ':' || b == ';' || b == '=' || b == '@' || (b >= '[' && b <= '^') ||
          b == '|') {
        return true;
      }
      [[fallthrough]];
    case S::kPath:
      if (b == '?' || b == '^' || b == '`' || b == '{' || b == '}') return true;
      [[fallthrough]];
    case S::kQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>';
    case S::kSpecialQuery:
      return b == ' ' || b == '"' || b == '#' || b == '<' || b == '>' || b == '\'';
    case S::kFragment:
      return b == ' ' || b == '"' || b == '<' || b == '>' || b == '`';
    case S::kC0Control:
      return false;
  }
  return false;
}

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void append_percent_byte(std::string& out, std::uint8_t b) {
  out.push_back('%');
  out.push_back(kHexDigits[b >> 4]);
  out.push_back(kHexDigits[b & 0x0F]);
}

void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set) {
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (in_encode_set(b, set)) {
      append_percent_byte(out, b);
    } else {
      out.push_back(c);
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
        hex_value(text[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

}  // namespace trelvo::auth::detail
