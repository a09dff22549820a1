// Reading the answers of the token service's OAuth endpoints: a token answer into a Token, an
// error answer into its OAuth error, and an OAuth error code into the AuthError it means.
//
// Who uses what:
// - the device-session refresher (oauth/token, the refresh_token grant):
//   read_oauth_token_answer(response, OAuthEndpoint::kToken, now, session), the whole answer;
// - the device authorisation start (oauth/device/code), whose 2xx answer is its own record:
//   for a non-2xx answer read_oauth_error and then oauth_error_failure, with kDeviceCode;
// - the device authorisation polling (oauth/device/token): read_oauth_token for a 2xx answer;
//   otherwise read_oauth_error, then its own handling of kAuthorizationPending and kSlowDown,
//   then oauth_error_failure for every other code, with kDeviceToken.
// The endpoints' records have the same fields but name themselves apart in the JSON reader's
// errors, and the codes that have a variant of their own differ, so every function takes the
// endpoint. Pure functions over an HttpResponse; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "token.hpp"
#include "transport.hpp"

namespace trelvo::auth {

enum class OAuthEndpoint : std::uint8_t {
  kToken,        // oauth/token: RefreshResponse, RefreshErrorResponse
  kDeviceCode,   // oauth/device/code: ErrorResponse (its 2xx answer names no token)
  kDeviceToken,  // oauth/device/token: TokenResponse, ErrorResponse
};

// The two waiting answers of the device authorisation polling; not failures.
inline constexpr std::string_view kAuthorizationPending = "authorization_pending";
inline constexpr std::string_view kSlowDown = "slow_down";

// What a Token gets from the session rather than from the answer.
struct SessionFields {
  std::optional<std::string> region;  // the written form, "eu-west-1.aws"
  std::optional<std::string> client_id;
  std::optional<std::string> device_instance_id;
};

// An OAuth error answer: the code and the description (empty when absent).
struct OAuthError {
  std::string error;
  std::string error_description;

  friend bool operator==(const OAuthError&, const OAuthError&) = default;
};

// now + expires_in, the sum saturating at the largest 64-bit value instead of wrapping.
constexpr std::uint64_t expires_at_after(std::uint64_t now, std::uint64_t expires_in) noexcept {
  return expires_in > UINT64_MAX - now ? UINT64_MAX : now + expires_in;
}

// A 2xx answer of a token endpoint (kToken or kDeviceToken): access_token, token_type (as sent)
// and refresh_token (none when the answer has none or null) of the record, expires_at =
// expires_at_after(now, expires_in), the rest from `session`. A body that is not the endpoint's
// record is RequestError with the JSON reader's error. kDeviceCode answers carry no token:
// InternalError.
Result<Token> read_oauth_token(const HttpResponse& response, OAuthEndpoint endpoint,
                               std::uint64_t now, SessionFields session);

// A non-2xx answer. kToken and kDeviceToken: the body as text (invalid UTF-8 replaced); a
// billing answer (usage_error_body.hpp) is that failure; otherwise the endpoint's error record,
// and a body that is not one is ServerError "<status>: unparseable error body: <JSON error>".
// kDeviceCode makes no billing check: its body is read as the record, and one that is not is
// RequestError with the JSON reader's error.
Result<OAuthError> read_oauth_error(const HttpResponse& response, OAuthEndpoint endpoint);

// The failure an OAuth error code means, codes compared byte for byte: "invalid_client" is
// InvalidClient everywhere; "invalid_grant" and "access_denied" are InvalidGrant and
// AccessDenied at kToken and kDeviceToken; "expired_token" is TokenExpired at kDeviceToken;
// every other code is ServerError carrying error_description alone.
AuthError oauth_error_failure(const OAuthError& answer, OAuthEndpoint endpoint);

// The whole answer of a token endpoint: read_oauth_token for 2xx, else read_oauth_error and
// oauth_error_failure.
Result<Token> read_oauth_token_answer(const HttpResponse& response, OAuthEndpoint endpoint,
                                      std::uint64_t now, SessionFields session);

}  // namespace trelvo::auth
