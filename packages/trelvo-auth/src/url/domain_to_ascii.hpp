// domain_to_ascii: the URL Standard's domain-to-ASCII step (UTS #46 ToASCII, non-transitional,
// CheckBidi and CheckJoiners on, CheckHyphens, UseSTD3ASCIIRules and VerifyDnsLength off).
//
// Pure ASCII input without a "xn--" label is only lower-cased; everything else goes through the
// IDNA library. Safe to call from any thread.
#pragma once

#include <string>
#include <string_view>

#include "result.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth::detail {

// domain is percent-decoded UTF-8. Fails with kIdnaError when the library rejects it or the
// result is empty; forbidden domain code points are left to the caller.
Result<std::string, UrlError> domain_to_ascii(std::string_view domain);

}  // namespace trelvo::auth::detail
