// Several device-session strategies of one profile refreshing at once, on several runtime
// threads, against a token service that rotates refresh tokens and revokes the grant when a
// spent one comes back.
#include <gmock/gmock.h>

#include <boost/asio/awaitable.hpp>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device_session_strategy.hpp"
#include "runtime/task_runtime.hpp"
#include "support/device_session_profile.hpp"
#include "support/fake_clock.hpp"
#include "support/matchers.hpp"
#include "support/runtime_waits.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using testing::IsOk;
using testing::refresh_answer;
using testing::ScopedEnvVar;
using testing::seed_profile;
using testing::session_jwt;
using testing::stored_refresh_token;
using testing::StoredSession;

// The refresh_token grant with rotation and reuse detection. Thread-safe.
class RotatingTokenService final : public HttpTransport {
 public:
  explicit RotatingTokenService(std::string first) : current_(std::move(first)) {}

  // Nothing is awaited while the mutex is held: the answer is built in the inner block and the
  // lock is gone before co_return. Concurrent requests are thus judged one after another.
  boost::asio::awaitable<TransportResult> send(HttpRequest request) override {
    const std::string body(request.body->as_text());
    const std::string marker = "refresh_token=";
    const auto at = body.find(marker);
    // The marker's equals sign keeps it from matching grant_type=refresh_token&. If the token is
    // the last field, find returns npos and the huge length is cut at the end of the body.
    const std::string presented =
        body.substr(at + marker.size(), body.find('&', at) - at - marker.size());
    HttpResponse response;
    {
      std::lock_guard lock(mu_);
      ++requests_;
      // Once set, revoked_ makes even the current token fail, so a single reuse would spoil all
      // later rounds.
      if (revoked_ || presented != current_) {
        revoked_ = true;  // a spent token came back: the whole grant goes
        ++invalid_grants_;
        response.status = 400;
        response.body = SecretBytes::from_text(R"({"error":"invalid_grant"})");
      } else {
        // The counter makes each token unique: request 1 issues rt-1, request 2 issues rt-2.
        current_ = "rt-" + std::to_string(requests_);
        response.status = 200;
        // 60 s: inside the refresh margin, so every call refreshes again.
        response.body = SecretBytes::from_text(refresh_answer(session_jwt("r"), current_, 60));
      }
    }
    co_return response;
  }

  int requests() const {
    std::lock_guard lock(mu_);
    return requests_;
  }
  int invalid_grants() const {
    std::lock_guard lock(mu_);
    return invalid_grants_;
  }
  std::string current() const {
    std::lock_guard lock(mu_);
    return current_;
  }

 private:
  mutable std::mutex mu_;  // guards everything below
  std::string current_;
  int requests_ = 0;
  int invalid_grants_ = 0;
  bool revoked_ = false;
};

TEST(DeviceSessionStress, StrategiesOfOneProfileRefreshOncePerRotationAndTakeTheRestOver) {
  constexpr int kStrategies = 8;
  constexpr int kRounds = 20;
  ScopedEnvVar no_override("OM_OTS_HOST", std::nullopt);
  testing::TempConfigDir config;
  // With as many blocking threads as strategies, each can wait for the profile lock on a thread of
  // its own.
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4, .blocking_threads = 8});
  auto service = std::make_shared<RotatingTokenService>("rt-0");
  StoredSession stored;
  // Based on the real clock, since these strategies use the default context. 60 s is inside the
  // refresh margin, so the first round already refreshes.
  stored.expires_at = SystemClock{}.now() + 60;
  const auto dir = seed_profile(config, stored.token());
  ASSERT_FALSE(dir.empty());

  // Filled completely before the first spawn, because the coroutines keep references to its
  // elements and growth would move them.
  std::vector<DeviceSessionStrategy> strategies;
  for (int i = 0; i < kStrategies; ++i) {
    auto strategy = DeviceSessionStrategy::from_profile(
        DeviceSessionStrategyConfig{
            .base_url = std::nullopt,
            .source = ProfileSource{ProfileSource::ConfigDir{config.path()}},
            .transport = service},
        StrategyContext::with_defaults(runtime.executor(), runtime.blocking_executor()));
    ASSERT_THAT(strategy, IsOk());
    strategies.push_back(std::move(*strategy));
  }

  for (int round = 1; round <= kRounds; ++round) {
    SCOPED_TRACE(round);
    // Each promise is shared by its coroutine and its completion handler, so it outlives whichever
    // ends first.
    std::vector<std::shared_ptr<std::promise<bool>>> done;
    for (auto& strategy : strategies) {
      auto promise = std::make_shared<std::promise<bool>>();
      done.push_back(promise);
      runtime.spawn(
          [](DeviceSessionStrategy& s,
             std::shared_ptr<std::promise<bool>> out) -> boost::asio::awaitable<void> {
            auto token = co_await s.get_token();
            out->set_value(token.has_value());
          }(strategy, promise),
          [promise](TaskOutcome<void>&& outcome) {
            // A task that ends with an error before setting its value reports false here, so the
            // test need not wait for the limit.
            if (!outcome) promise->set_value(false);
          });
    }
    // Waits for all eight answers before the counts are compared and the next round begins.
    for (auto& promise : done) {
      auto future = promise->get_future();
      ASSERT_EQ(future.wait_for(testing::kWaitLimit), std::future_status::ready);
      EXPECT_TRUE(future.get());
    }
    // One strategy sends the token and the other seven find a different one in auth.json and adopt
    // it. This holds even for a late starter, so after round 3 there are exactly 3 requests and
    // the file holds rt-3.
    EXPECT_EQ(service->requests(), round);
    EXPECT_EQ(stored_refresh_token(dir), service->current());
  }
  EXPECT_EQ(service->invalid_grants(), 0);
  EXPECT_TRUE(testing::profile_lock_is_free(dir));
}

}  // namespace
}  // namespace trelvo::auth
