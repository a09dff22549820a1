/*
 * Turns the HTTP answer of an OAuth endpoint into a Token or an AuthError. The status picks the
 * path: a 2xx body is parsed into the endpoint's record and joined with the session fields, while
 * any other status goes through read_oauth_error and then oauth_error_failure. On that second path
 * a readable OAuth error comes back as a value still to be mapped, whereas a billing answer or an
 * unreadable body comes back as a finished AuthError.
 */
#include "oauth_answer.hpp"

#include <utility>

#include "service_records.hpp"
#include "usage_error_body.hpp"

namespace trelvo::auth {

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

template <class Record>
Result<Token> token_from(std::string_view body, std::uint64_t now, SessionFields session) {
  auto record = Record::from_json(body);
  if (!record) return unexpected(AuthError::request_error(record.error().to_string()));
  Token token;
  token.access_token = std::move(record->access_token);
  token.refresh_token = std::move(record->refresh_token);
  token.token_type = std::move(record->token_type);
  // With now 1000 and expires_in 900 the token expires at 1900, so both must count in the same
  // unit.
  token.expires_at = expires_at_after(now, record->expires_in);
  token.region = std::move(session.region);
  token.client_id = std::move(session.client_id);
  token.device_instance_id = std::move(session.device_instance_id);
  return token;
}

// Leaves the JSON error unwrapped because read_oauth_error wraps it in two ways: as a request
// error for kDeviceCode, and as a server error with the status in front for the other endpoints.
template <class Record>
Result<OAuthError, JsonError> error_from(std::string_view body) {
  auto record = Record::from_json(body);
  if (!record) return unexpected(std::move(record).error());
  return OAuthError{std::move(record->error), std::move(record->error_description)};
}

}  // namespace

Result<Token> read_oauth_token(const HttpResponse& response, OAuthEndpoint endpoint,
                               std::uint64_t now, SessionFields session) {
  const std::string_view body = response.body.as_text();
  switch (endpoint) {
    case OAuthEndpoint::kToken:
      return token_from<RefreshResponse>(body, now, std::move(session));
    case OAuthEndpoint::kDeviceToken:
      return token_from<TokenResponse>(body, now, std::move(session));
    // There is no default label, so a value without a case of its own would also leave the switch
    // and end in the internal error below.
    case OAuthEndpoint::kDeviceCode:
      break;
  }
  return unexpected(AuthError::internal_error("oauth/device/code answers no token"));
}

Result<OAuthError> read_oauth_error(const HttpResponse& response, OAuthEndpoint endpoint) {
  if (endpoint == OAuthEndpoint::kDeviceCode) {
    auto answer = error_from<ErrorResponse>(response.body.as_text());
    if (!answer) return unexpected(AuthError::request_error(answer.error().to_string()));
    return std::move(*answer);
  }
  // Kept in a named local so that the text outlives both parses below, which read it through
  // reveal().
  const SecretString text = response.text_lossy();
  // Must come before the record parse: a billing answer leaves here as a failure and so skips the
  // code mapping in oauth_error_failure.
  if (auto billing = parse_usage_error_body(response.status, text.reveal())) {
    return unexpected(std::move(*billing));
  }
  auto answer = endpoint == OAuthEndpoint::kToken ? error_from<RefreshErrorResponse>(text.reveal())
                                                  : error_from<ErrorResponse>(text.reveal());
  if (!answer) {
    std::string detail = std::to_string(response.status);
    detail += ": unparseable error body: ";
    detail += answer.error().to_string();
    return unexpected(AuthError::server_error(std::move(detail)));
  }
  return std::move(*answer);
}

AuthError oauth_error_failure(const OAuthError& answer, OAuthEndpoint endpoint) {
  const std::string_view code = answer.error;
  if (code == "invalid_client") return AuthError::invalid_client();
  // For kDeviceCode these two codes fall through, so "invalid_grant" there ends as a server error
  // with the description.
  if (endpoint != OAuthEndpoint::kDeviceCode) {
    if (code == "invalid_grant") return AuthError::invalid_grant();
    if (code == "access_denied") return AuthError::access_denied();
  }
  if (endpoint == OAuthEndpoint::kDeviceToken && code == "expired_token") {
    return AuthError::token_expired();
  }
  return AuthError::server_error(answer.error_description);
}

Result<Token> read_oauth_token_answer(const HttpResponse& response, OAuthEndpoint endpoint,
                                      std::uint64_t now, SessionFields session) {
  // The session is consumed on this path alone; an error answer drops it unused.
  if (is_success(response.status))
    return read_oauth_token(response, endpoint, now, std::move(session));
  auto answer = read_oauth_error(response, endpoint);
  if (!answer) return unexpected(std::move(answer).error());
  return unexpected(oauth_error_failure(*answer, endpoint));
}

}  // namespace trelvo::auth
