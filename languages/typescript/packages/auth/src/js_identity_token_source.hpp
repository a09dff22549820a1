// JsIdentityTokenSource: the identity-token source of an OIDC strategy over its JavaScript
// getJwt callback. Shared by the strategy's refresher; called for one refresh at a time from
// any runtime task. Every failure writes one diagnostic line and becomes a ServerError.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>

#include "error.hpp"
#include "identity_token_source.hpp"
#include "js_callback.hpp"

namespace trelvo::addon {

class JsIdentityTokenSource final : public auth::IdentityTokenSource {
 public:
  explicit JsIdentityTokenSource(std::shared_ptr<JsCallback> get_jwt)
      : get_jwt_(std::move(get_jwt)) {}

  // The string getJwt's Promise fulfilled with; otherwise ServerError "getJwt callback
  // dispatch failed: <status>", "getJwt callback did not run" or "getJwt rejected: <error>".
  boost::asio::awaitable<auth::Result<auth::SecretString>> identity_token() override;

 private:
  std::shared_ptr<JsCallback> get_jwt_;  // never null
};

}  // namespace trelvo::addon
