#include "device_code/device_code_answers.hpp"

#include <utility>

namespace trelvo::auth {

namespace {

bool is_success(std::uint16_t status) { return status >= 200 && status <= 299; }

}  // namespace

Result<DeviceCodeResponse> read_device_code_answer(const HttpResponse& response) {
  if (is_success(response.status)) {
    auto record = DeviceCodeResponse::from_json(response.body.as_text());
    if (!record) return unexpected(AuthError::request_error(record.error().to_string()));
    return std::move(*record);
  }
  auto error = read_oauth_error(response, OAuthEndpoint::kDeviceCode);
  if (!error) return unexpected(std::move(error).error());
  return unexpected(oauth_error_failure(*error, OAuthEndpoint::kDeviceCode));
}

Result<PollAnswer> read_device_token_answer(const HttpResponse& response, std::uint64_t now,
                                            SessionFields session) {
  if (is_success(response.status)) {
    auto token = read_oauth_token(response, OAuthEndpoint::kDeviceToken, now, std::move(session));
    if (!token) return unexpected(std::move(token).error());
    return PollAnswer(std::move(*token));
  }
  auto error = read_oauth_error(response, OAuthEndpoint::kDeviceToken);
  if (!error) return unexpected(std::move(error).error());
  if (error->error == kAuthorizationPending) return PollAnswer(PollWait::AuthorizationPending);
  if (error->error == kSlowDown) return PollAnswer(PollWait::SlowDown);
  return unexpected(oauth_error_failure(*error, OAuthEndpoint::kDeviceToken));
}

}  // namespace trelvo::auth
