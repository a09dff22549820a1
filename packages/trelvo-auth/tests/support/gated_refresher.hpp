// Test doubles for the auto-refresh engine: GatedRefresher, a Refresher whose refreshes the
// test scripts and may hold back until it releases them, and (from fake_token_store.hpp) the
// recording token stores.
//
//   auto control = std::make_shared<RefresherControl>();
//   control->gated = true;
//   control->push(test_token(now + 3600, "new"));
//   AutoRefresh engine(GatedRefresher(control), NoopTokenStore{}, clock);
//   ... start get_token on a runtime ...
//   ASSERT_TRUE(control->wait_until_entered(1));
//   control->release();
//
// Every wait is bounded (kWaitLimit); a refresh with nothing scripted fails the test. The
// control is shared by the test thread and the runtime threads; its members are guarded by mu.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error.hpp"
#include "result.hpp"
#include "runtime/one_shot.hpp"
#include "secret.hpp"
#include "support/fake_token_store.hpp"
#include "support/jwt.hpp"
#include "support/runtime_waits.hpp"
#include "token.hpp"

namespace trelvo::auth::testing {

// A Bearer token whose claims are the test claims with sub "user:<marker>", so a test can tell
// tokens apart through the decoded claims.
inline Token test_token(std::uint64_t expires_at, std::string_view marker = "t",
                        std::optional<std::string_view> refresh_token = std::nullopt) {
  TestClaims claims;
  claims.sub = "\"user:" + std::string(marker) + "\"";
  Token token = Token::bearer(SecretString(std::string_view(claims.jwt())), expires_at);
  if (refresh_token) token.refresh_token = SecretString(*refresh_token);
  return token;
}

struct RefresherControl {
  // Like the device-session refresher: the credential is the cached token's refresh token.
  // Otherwise (like the access-key refresher) it is always an empty one.
  bool credential_is_refresh_token = false;
  // Hold every refresh until release().
  bool gated = false;

  void push(Result<Token> outcome) {
    std::lock_guard lock(mu);
    outcomes.push_back(std::move(outcome));
  }
  void push(AuthError error) { push(Result<Token>(unexpect, std::move(error))); }
  void push(Token token) { push(Result<Token>(std::move(token))); }

  // True once `count` refreshes have started, false after kWaitLimit.
  bool wait_until_entered(int count) {
    std::unique_lock lock(mu);
    return changed.wait_for(lock, kWaitLimit, [&] { return entered >= count; });
  }

  // Lets the oldest held refresh go on; false when none is held.
  bool release() {
    std::optional<OneShot<int>::Sender> gate;
    {
      std::lock_guard lock(mu);
      if (gates.empty()) return false;
      gate.emplace(std::move(gates.front()));
      gates.pop_front();
    }
    gate->send(1);
    return true;
  }

  int entered_count() {
    std::lock_guard lock(mu);
    return entered;
  }

  std::mutex mu;
  std::condition_variable changed;
  int entered = 0;                            // refreshes started
  std::deque<Result<Token>> outcomes;         // the answers, in order
  std::deque<OneShot<int>::Sender> gates;     // one per held refresh
  std::vector<std::string> credentials_seen;  // the credential of each refresh
};

class GatedRefresher {
 public:
  using Credential = SecretString;

  explicit GatedRefresher(std::shared_ptr<RefresherControl> control)
      : control_(std::move(control)) {}

  std::optional<SecretString> take_credential(std::optional<Token>& slot) {
    if (!control_->credential_is_refresh_token) return SecretString();
    if (!slot || !slot->refresh_token) return std::nullopt;
    std::optional<SecretString> taken = std::move(slot->refresh_token);
    slot->refresh_token.reset();
    return taken;
  }

  void restore_credential(Token& token, SecretString credential) {
    if (control_->credential_is_refresh_token) token.restore_refresh_token(std::move(credential));
  }

  boost::asio::awaitable<Result<Token>> refresh(const SecretString& credential) {
    std::optional<OneShot<int>::Receiver> gate;
    {
      std::lock_guard lock(control_->mu);
      ++control_->entered;
      control_->credentials_seen.emplace_back(credential.reveal());
      if (control_->gated) {
        auto [sender, receiver] = OneShot<int>::create();
        control_->gates.push_back(std::move(sender));
        gate.emplace(std::move(receiver));
      }
    }
    control_->changed.notify_all();
    if (gate) (void)co_await gate->receive();
    std::lock_guard lock(control_->mu);
    if (control_->outcomes.empty()) {
      ADD_FAILURE() << "a refresh that the test did not script";
      co_return Result<Token>(unexpect, AuthError::internal_error("unscripted refresh"));
    }
    Result<Token> outcome = std::move(control_->outcomes.front());
    control_->outcomes.pop_front();
    co_return outcome;
  }

 private:
  std::shared_ptr<RefresherControl> control_;
};

}  // namespace trelvo::auth::testing
