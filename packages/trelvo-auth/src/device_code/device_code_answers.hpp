// What the token service's answers mean to the device authorisation flow: the answer of
// oauth/device/code, and each answer of oauth/device/token while polling. Both build on the
// shared OAuth readers (oauth_answer.hpp).
//
// Pure functions from an HttpResponse to a value or an AuthError, tested as tables of
// (status, body) without a transport; any thread.
#pragma once

#include <cstdint>
#include <variant>

#include "error.hpp"
#include "oauth_answer.hpp"
#include "result.hpp"
#include "service_records.hpp"
#include "token.hpp"
#include "transport.hpp"

namespace trelvo::auth {

// A 2xx answer is the DeviceCodeResponse its body holds. Any other status (402 included: the
// start makes no billing check) is read as an ErrorResponse: "invalid_client" is
// InvalidClient, every other code ServerError with error_description alone. A body that is
// not the expected record is RequestError with the JSON reader's error.
Result<DeviceCodeResponse> read_device_code_answer(const HttpResponse& response);

// The two answers after which polling waits and asks again.
enum class PollWait { AuthorizationPending, SlowDown };

// The session token, or an order to wait.
using PollAnswer = std::variant<Token, PollWait>;

// A 2xx answer must be a TokenResponse, which becomes the session Token (expires_at = now +
// expires_in, saturating; the rest from `session`); a 2xx carrying `error` instead is
// RequestError, as access_token is missing. Otherwise a 402 billing body is its billing
// failure; a body that is not an ErrorResponse is ServerError "<status>: unparseable error
// body: <JSON error>"; authorization_pending and slow_down wait; expired_token is TokenExpired,
// access_denied AccessDenied, invalid_grant InvalidGrant, invalid_client InvalidClient, and
// anything else ServerError with error_description.
Result<PollAnswer> read_device_token_answer(const HttpResponse& response, std::uint64_t now,
                                            SessionFields session);

}  // namespace trelvo::auth
