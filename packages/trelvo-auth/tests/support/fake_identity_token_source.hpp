// FakeIdentityTokenSource: an IdentityTokenSource that answers from a script.
//
// Tests push the results (tokens or errors) in the order the refreshes will ask; each call
// counts itself and pops the next one. A call with nothing scripted fails the test and yields
// InternalError at once, so it never hangs. Safe to use from several threads.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <deque>
#include <mutex>
#include <string_view>
#include <utility>

#include "error.hpp"
#include "identity_token_source.hpp"
#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth::testing {

class FakeIdentityTokenSource final : public IdentityTokenSource {
 public:
  void push(std::string_view token) {
    std::lock_guard lock(mu_);
    script_.emplace_back(SecretString(token));
  }
  void push(AuthError error) {
    std::lock_guard lock(mu_);
    script_.emplace_back(unexpect, std::move(error));
  }

  boost::asio::awaitable<Result<SecretString>> identity_token() override {
    std::lock_guard lock(mu_);
    ++calls_;
    if (script_.empty()) {
      ADD_FAILURE() << "an identity token that the test did not script";
      co_return Result<SecretString>(unexpect,
                                     AuthError::internal_error("unscripted identity token"));
    }
    Result<SecretString> out = std::move(script_.front());
    script_.pop_front();
    co_return out;
  }

  int calls() const {
    std::lock_guard lock(mu_);
    return calls_;
  }

 private:
  mutable std::mutex mu_;  // guards script_ and calls_
  std::deque<Result<SecretString>> script_;
  int calls_ = 0;
};

}  // namespace trelvo::auth::testing
