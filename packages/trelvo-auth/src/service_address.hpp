// The token service's base addresses.
//
// A base address is the region's address below the token service host, or the override from
// OM_OTS_HOST, or an address the caller gives; its path always ends in '/', so endpoint paths
// such as "api/authorise" resolve below it and keep any path of the base. Pure functions apart
// from reading the environment; any thread.
#pragma once

#include <optional>

#include "error.hpp"
#include "identifiers.hpp"
#include "result.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// https://<region>.aws.<token service host>/
Result<Url, RegionError> service_url_for_region(Region region);

// The address OM_OTS_HOST names: none when it is unset, empty or not valid Unicode; its value
// is not trimmed. A value that is not an absolute URL is InvalidUrl.
Result<std::optional<Url>> ots_host_override();

// The URL with '/' appended to its path unless the path already ends with one.
Url ensure_trailing_slash(Url url);

// The rule every strategy and the device flow follow: the explicit address when given; else
// the override (a malformed one fails), with the region's address built in any case (a
// failure is UnsupportedRegion) and used when there is no override; then a trailing slash.
Result<Url> choose_base_url(std::optional<Url> explicit_url, Region region);

}  // namespace trelvo::auth
