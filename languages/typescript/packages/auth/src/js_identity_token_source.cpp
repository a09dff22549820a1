#include "js_identity_token_source.hpp"

#include <string>
#include <utility>

#include "callback_log.hpp"

namespace trelvo::addon {
namespace {

// Writes the diagnostic line, then gives the error the caller sees.
auth::AuthError failure(std::string_view logged, std::string_view shown, std::string_view detail) {
  log_callback_failure(std::string(logged) + std::string(detail));
  return auth::AuthError::server_error(std::string(shown) + std::string(detail));
}

}  // namespace

boost::asio::awaitable<auth::Result<auth::SecretString>> JsIdentityTokenSource::identity_token() {
  CallbackOutcome outcome = co_await get_jwt_->call();
  if (auto* value = std::get_if<CallbackValue>(&outcome); value && value->text) {
    co_return std::move(*value->text);
  }
  if (auto* dispatch = std::get_if<DispatchFailure>(&outcome)) {
    co_return auth::unexpected(
        failure("callback dispatch failed: ", "getJwt callback dispatch failed: ",
                status_name(dispatch->status)));
  }
  if (auto* failed = std::get_if<CallbackFailure>(&outcome)) {
    co_return auth::unexpected(
        failure("promise rejected: ", "getJwt rejected: ", host_error_text(failed->error)));
  }
  // No reply (a getJwt value is always text, so nothing else is left).
  co_return auth::unexpected(failure("callback did not run", "getJwt callback did not run", ""));
}

}  // namespace trelvo::addon
