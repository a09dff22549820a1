// Recording token stores for the auto-refresh engine, both driven by one StoreControl that the
// test keeps: RecordingTokenStore, a TokenStore type of its own, and FakeTokenStore, a
// TokenStoreBackend for SharedTokenStore.
//
// load hands out the token the test put into to_load (once) and counts the calls; save keeps a
// copy of every token saved. The control is shared by the test thread and the runtime threads;
// its members are guarded by mu.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "shared_token_store.hpp"
#include "token.hpp"

namespace trelvo::auth::testing {

struct StoreControl {
  std::mutex mu;
  std::optional<Token> to_load;  // handed out by the next load
  int loads = 0;
  std::vector<Token> saved;

  std::optional<Token> record_load() {
    std::lock_guard lock(mu);
    ++loads;
    std::optional<Token> out = std::move(to_load);
    to_load.reset();
    return out;
  }

  void record_save(const Token& token) {
    std::lock_guard lock(mu);
    saved.push_back(token.clone());
  }
};

class RecordingTokenStore {
 public:
  explicit RecordingTokenStore(std::shared_ptr<StoreControl> control)
      : control_(std::move(control)) {}

  boost::asio::awaitable<std::optional<Token>> load() { co_return control_->record_load(); }

  boost::asio::awaitable<void> save(const Token& token) {
    control_->record_save(token);
    co_return;
  }

 private:
  std::shared_ptr<StoreControl> control_;
};

class FakeTokenStore final : public TokenStoreBackend {
 public:
  explicit FakeTokenStore(std::shared_ptr<StoreControl> control = std::make_shared<StoreControl>())
      : control_(std::move(control)) {}

  boost::asio::awaitable<std::optional<Token>> load() override {
    co_return control_->record_load();
  }

  boost::asio::awaitable<void> save(const Token& token) override {
    control_->record_save(token);
    co_return;
  }

  StoreControl& control() noexcept { return *control_; }

 private:
  std::shared_ptr<StoreControl> control_;
};

}  // namespace trelvo::auth::testing
