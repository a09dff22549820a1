/*
 * Maps each UrlError kind to a fixed text. The switch has no default, and the return after it
 * serves a value outside the enumerators, so the result is a view of a string literal in every
 * case.
 */
#include "url/url_error.hpp"

namespace trelvo::auth {

std::string_view url_error_text(UrlError error) noexcept {
  switch (error) {
    case UrlError::kEmptyHost:
      return "empty host";
    case UrlError::kIdnaError:
      return "invalid international domain name";
    case UrlError::kInvalidPort:
      return "invalid port number";
    case UrlError::kInvalidIpv4Address:
      return "invalid IPv4 address";
    case UrlError::kInvalidIpv6Address:
      return "invalid IPv6 address";
    case UrlError::kInvalidDomainCharacter:
      return "invalid domain character";
    case UrlError::kRelativeUrlWithoutBase:
      return "relative URL without a base";
    case UrlError::kRelativeUrlWithCannotBeABaseBase:
      return "relative URL with a cannot-be-a-base base";
    case UrlError::kSetHostOnCannotBeABaseUrl:
      // The apostrophe is U+2019, so text compared with this message needs the same character.
      return "a cannot-be-a-base URL doesn\u2019t have a host to set";
    case UrlError::kOverflow:
      return "URLs more than 4 GB are not supported";
  }
  return "invalid URL";
}

}  // namespace trelvo::auth
