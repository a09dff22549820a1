// The billing rule for non-2xx answers: a 402 whose body says the workspace is over its usage
// limit, or that its organisation is not provisioned, becomes the matching AuthError.
//
// Every refresher and the device-code polling ask this first for each non-2xx answer; none
// means "not a billing failure" and the caller goes on with its own error handling. A pure
// function; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "error.hpp"

namespace trelvo::auth {

// `body` is the answer as text (invalid UTF-8 already replaced). For status 402: a blank body
// (Unicode White_Space), an object without "om_code", or one whose trimmed "om_code" is
// "USAGE_LIMIT_EXCEEDED" gives UsageLimitExceeded; "ORG_NOT_PROVISIONED" gives
// OrgNotProvisioned. The message is the trimmed "error_description" when that is a non-blank
// string, else the variant's default text. Anything else gives none.
std::optional<AuthError> parse_usage_error_body(std::uint16_t status, std::string_view body);

}  // namespace trelvo::auth
