/*
 * Turns the text of a host into its serialised form. A leading bracket sends it to the IPv6
 * parser, an opaque host is checked and percent-encoded, and anything else is percent-decoded,
 * converted to ASCII and checked for forbidden bytes. A domain whose last label looks numeric must
 * then parse as IPv4; if it does not, the host is an error and is not kept as a name.
 */
#include "url/url_host.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "url/domain_to_ascii.hpp"
#include "url/percent_encode.hpp"

namespace trelvo::auth::detail {
namespace {

bool is_forbidden_host_byte(char c) noexcept {
  switch (c) {
    case '\0':
    case '\t':
    case '\n':
    case '\r':
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

// Domains are percent-decoded before this check, so a '%' still present is refused here, while an
// opaque host may contain one.
bool is_forbidden_domain_byte(char c) noexcept {
  const auto b = static_cast<unsigned char>(c);
  return is_forbidden_host_byte(c) || b <= 0x1F || c == '%' || b == 0x7F;
}

// A digit too large for the radix also gives -1, so '8' fails in an octal part.
int digit_value(char c, int radix) noexcept {
  int v = -1;
  if (c >= '0' && c <= '9')
    v = c - '0';
  else if (c >= 'a' && c <= 'f')
    v = c - 'a' + 10;
  else if (c >= 'A' && c <= 'F')
    v = c - 'A' + 10;
  return v < radix ? v : -1;
}

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// One part of an IPv4 address: decimal, octal with a leading 0, or hex after 0x. Values past
// 2^32 saturate, since any of them makes the address invalid anyway.
std::optional<std::uint64_t> parse_ipv4_number(std::string_view input) noexcept {
  if (input.empty()) return std::nullopt;
  int radix = 10;
  if (input.size() >= 2 && input[0] == '0' && (input[1] == 'x' || input[1] == 'X')) {
    input.remove_prefix(2);
    radix = 16;
  } else if (input.size() >= 2 && input[0] == '0') {
    input.remove_prefix(1);
    radix = 8;
  }
  // With nothing after "0x" the loop does not run and the part counts as 0.
  std::uint64_t value = 0;
  for (char c : input) {
    const int d = digit_value(c, radix);
    if (d < 0) return std::nullopt;
    // Growth stops above 2^40, so one more step gives at most 2^44 + 15 and 64 bits cannot wrap,
    // however long the part is.
    value = value > (1ULL << 40) ? value : value * static_cast<std::uint64_t>(radix) + d;
  }
  return value;
}

// Returns at least one part, even for an empty string, so callers may use back() unchecked.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const auto dot = s.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(s.substr(start));
      return parts;
    }
    parts.push_back(s.substr(start, dot - start));
    start = dot + 1;
  }
}

Result<std::string, UrlError> parse_opaque_host(std::string_view input) {
  for (char c : input) {
    if (is_forbidden_host_byte(c)) return unexpected(UrlError::kInvalidDomainCharacter);
  }
  std::string out;
  out.reserve(input.size());
  append_percent_encoded(out, input, PercentEncodeSet::kC0Control);
  return out;
}

}  // namespace

bool ends_in_a_number(std::string_view domain) noexcept {
  auto parts = split_dots(domain);
  // One trailing dot is ignored: "1.2.3.4." is judged by its "4".
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  const auto last = parts.back();
  // "09" counts as a number here although it is not valid octal; parse_ipv4 then rejects the host.
  if (!last.empty() && std::all_of(last.begin(), last.end(), is_digit)) return true;
  // Only a 0x form can still parse (a leading-0 octal part is all digits, caught above).
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         parse_ipv4_number(last).has_value();
}

Result<std::uint32_t, UrlError> parse_ipv4(std::string_view input) {
  auto parts = split_dots(input);
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return unexpected(UrlError::kInvalidIpv4Address);
  std::vector<std::uint64_t> numbers;
  numbers.reserve(parts.size());
  for (auto part : parts) {
    const auto n = parse_ipv4_number(part);
    if (!n) return unexpected(UrlError::kInvalidIpv4Address);
    numbers.push_back(*n);
  }
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
    if (numbers[i] > 255) return unexpected(UrlError::kInvalidIpv4Address);
  }
  const std::uint64_t last = numbers.back();
  if (last >= (1ULL << (8 * (5 - numbers.size())))) {
    return unexpected(UrlError::kInvalidIpv4Address);
  }
  std::uint64_t address = last;
  // For "127.1" this adds 127 << 24 to 1, giving 0x7F000001.
  for (std::size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return static_cast<std::uint32_t>(address);
}

std::string serialise_ipv4(std::uint32_t address) {
  std::string out;
  out.reserve(15);
  for (int shift = 24; shift >= 0; shift -= 8) {
    out += std::to_string((address >> shift) & 0xFF);
    if (shift != 0) out.push_back('.');
  }
  return out;
}

Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque) {
  if (!input.empty() && input.front() == '[') {
    if (input.size() < 2 || input.back() != ']') return unexpected(UrlError::kInvalidIpv6Address);
    auto address = parse_ipv6(input.substr(1, input.size() - 2));
    if (!address) return unexpected(address.error());
    return serialise_ipv6(*address);
  }
  if (is_opaque) return parse_opaque_host(input);
  auto ascii = domain_to_ascii(percent_decode(input));
  if (!ascii) return ascii;
  for (char c : *ascii) {
    // The check follows the conversion to ASCII, so bytes that decoding or mapping brought in are
    // caught too.
    if (is_forbidden_domain_byte(c)) return unexpected(UrlError::kInvalidDomainCharacter);
  }
  if (ends_in_a_number(*ascii)) {
    auto address = parse_ipv4(*ascii);
    if (!address) return unexpected(address.error());
    return serialise_ipv4(*address);
  }
  return ascii;
}

}  // namespace trelvo::auth::detail
