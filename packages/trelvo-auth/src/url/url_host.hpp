// Host parsing of the URL Standard: domains (through domain-to-ASCII), IPv4 addresses in all
// their numeric forms, IPv6 addresses, and the opaque hosts of non-special schemes.
//
// Each parser returns the host already serialised (a lower-case domain, dotted-decimal IPv4,
// bracketed compressed IPv6, or a percent-encoded opaque host), which is all Url keeps.
// Pure functions; safe to call from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "result.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth::detail {

using Ipv6Address = std::array<std::uint16_t, 8>;

// Parses input (UTF-8, percent-encoded, tabs and newlines already removed) as the host of a
// URL; is_opaque is true for non-special schemes.
Result<std::string, UrlError> parse_host(std::string_view input, bool is_opaque);

// True when the last non-empty label of domain is a decimal or 0x-prefixed number, which
// makes the host an IPv4 address.
bool ends_in_a_number(std::string_view domain) noexcept;

Result<std::uint32_t, UrlError> parse_ipv4(std::string_view input);
Result<Ipv6Address, UrlError> parse_ipv6(std::string_view input);

std::string serialise_ipv4(std::uint32_t address);
// With the brackets; the first longest run of two or more zero pieces becomes "::".
std::string serialise_ipv6(const Ipv6Address& address);

}  // namespace trelvo::auth::detail
