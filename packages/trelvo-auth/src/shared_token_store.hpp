// SharedTokenStore: the engine's TokenStore chosen at run time.
//
// A strategy whose store is decided when it is built (a store the caller supplies, or none)
// uses AutoRefresh<..., SharedTokenStore>. The store behind it is a TokenStoreBackend held by
// std::shared_ptr; a SharedTokenStore without one is "no store": load yields no token and save
// does nothing, both without a virtual call, so a strategy built without a store pays only a
// null test. The rules of the TokenStore concept (auto_refresh.hpp) hold for every backend:
// load may run for several callers at once, save for the refresh in flight only, and neither
// reports a failure (a load that goes wrong yields no token, a failed save is ignored). The
// backend must outlive every call; SharedTokenStore keeps it alive as long as it is held.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <utility>

#include "token.hpp"

namespace trelvo::auth {

class TokenStoreBackend {
 public:
  virtual ~TokenStoreBackend() = default;

  virtual boost::asio::awaitable<std::optional<Token>> load() = 0;
  // `token` stays valid until the returned awaitable completes.
  virtual boost::asio::awaitable<void> save(const Token& token) = 0;
};

class SharedTokenStore {
 public:
  // No store.
  SharedTokenStore() = default;
  // Null also means no store.
  explicit SharedTokenStore(std::shared_ptr<TokenStoreBackend> backend) noexcept
      : backend_(std::move(backend)) {}

  boost::asio::awaitable<std::optional<Token>> load() {
    if (!backend_) co_return std::nullopt;
    co_return co_await backend_->load();
  }

  boost::asio::awaitable<void> save(const Token& token) {
    if (!backend_) co_return;
    co_await backend_->save(token);
  }

  bool has_backend() const noexcept { return backend_ != nullptr; }

 private:
  std::shared_ptr<TokenStoreBackend> backend_;  // null: no store
};

}  // namespace trelvo::auth
