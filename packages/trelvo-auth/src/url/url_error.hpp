// UrlError: why an address could not be parsed, as Url::parse and the host parser report it.
//
// The URL Standard names many validation errors; only those that make parsing fail matter
// here, and they fold onto these kinds:
//   kEmptyHost                  a special URL with an empty host ("https:///x", "http://:80"),
//                               or credentials followed by no host ("http://user@/x")
//   kIdnaError                  domain-to-ASCII failed, or gave an empty domain
//   kInvalidPort                a port with a non-digit or above 65535
//   kInvalidIpv4Address         a host that ends in a number but is no valid IPv4 address
//   kInvalidIpv6Address         a bracketed host that is no valid IPv6 address, or "[" with no "]"
//   kInvalidDomainCharacter     a forbidden host code point in an opaque host, or a forbidden
//                               domain code point in a domain after domain-to-ASCII
//   kRelativeUrlWithoutBase     no scheme and no base
//   kRelativeUrlWithCannotBeABaseBase  no scheme, and a base with an opaque path ("mailto:x"),
//                               unless the input is only a fragment
//   kSetHostOnCannotBeABaseUrl  setting a host on a URL with an opaque path (kept for the set of
//                               kinds callers match on; the parser itself never reports it)
//   kOverflow                   an input longer than 4 GiB - 1 bytes
#pragma once

#include <cstdint>
#include <string_view>

namespace trelvo::auth {

enum class UrlError : std::uint8_t {
  kEmptyHost,
  kIdnaError,
  kInvalidPort,
  kInvalidIpv4Address,
  kInvalidIpv6Address,
  kInvalidDomainCharacter,
  kRelativeUrlWithoutBase,
  kRelativeUrlWithCannotBeABaseBase,
  kSetHostOnCannotBeABaseUrl,
  kOverflow,
};

// The fixed text of each kind, as it appears inside "Invalid URL: {}".
std::string_view url_error_text(UrlError error) noexcept;

}  // namespace trelvo::auth
