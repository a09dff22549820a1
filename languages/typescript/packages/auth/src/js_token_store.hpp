// JsTokenStore: the token store of OidcFederationStrategy.createWithStore, over the
// JavaScript load and save callbacks. It holds no token itself. Owned by the strategy's
// engine; load may run for several callers at once, save for each successful refresh, from any
// runtime task. Neither reports a failure, and neither writes anything to standard error.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>

#include "js_callback.hpp"
#include "shared_token_store.hpp"
#include "token.hpp"

namespace trelvo::addon {

class JsTokenStore final : public auth::TokenStoreBackend {
 public:
  JsTokenStore(std::shared_ptr<JsCallback> load, std::shared_ptr<JsCallback> save)
      : load_(std::move(load)), save_(std::move(save)) {}

  // The token whose JSON text load's Promise fulfilled with; none for every other outcome.
  boost::asio::awaitable<std::optional<auth::Token>> load() override;

  // Hands save the token's compact JSON text and waits for its Promise; the outcome is ignored.
  boost::asio::awaitable<void> save(const auth::Token& token) override;

 private:
  std::shared_ptr<JsCallback> load_;  // never null
  std::shared_ptr<JsCallback> save_;  // never null
};

}  // namespace trelvo::addon
