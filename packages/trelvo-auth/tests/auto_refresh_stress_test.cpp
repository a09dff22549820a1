// Many callers on many threads against one engine whose tokens go stale or expire whenever a
// driver moves the fake clock: one refresh per expiry, never a storm, never a stale answer.
// Run under ThreadSanitizer by the tsan stage.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "auto_refresh.hpp"
#include "runtime/task_runtime.hpp"
#include "support/fake_clock.hpp"
#include "support/gated_refresher.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using testing::FakeClock;
using testing::kWaitLimit;
using testing::test_token;

constexpr int kTasks = 64;
constexpr int kCallsPerTask = 1000;
constexpr unsigned kThreads = 8;
// Each token lives 100 s: fresh for its first 9 s, then 90 s stale but valid.
constexpr std::uint64_t kLifetime = 100;
constexpr std::uint64_t kToStale = 10;
constexpr std::uint64_t kToExpired = kLifetime;

struct Counters {
  std::atomic<int> refreshes{0};
  std::atomic<int> refreshing{0};  // refreshes running now
  std::atomic<bool> overlapped{false};
  std::atomic<int> calls{0};
  std::atomic<int> tasks_done{0};
  std::atomic<int> failures{0};       // get_token errors
  std::atomic<int> stale_answers{0};  // a token already expired when the call began
};

// Issues tokens expiring kLifetime after the clock's time, yielding to other tasks on the way
// so that callers really overlap with it. The expiry is the token's marker.
class ClockRefresher {
 public:
  using Credential = SecretString;

  ClockRefresher(std::shared_ptr<const Clock> clock, std::shared_ptr<Counters> counters)
      : clock_(std::move(clock)), counters_(std::move(counters)) {}

  std::optional<SecretString> take_credential(std::optional<Token>&) { return SecretString(); }
  void restore_credential(Token&, SecretString) {}

  boost::asio::awaitable<Result<Token>> refresh(const SecretString&) {
    if (counters_->refreshing.fetch_add(1) != 0) counters_->overlapped.store(true);
    auto executor = co_await boost::asio::this_coro::executor;
    for (int i = 0; i < 3; ++i) co_await boost::asio::post(executor, boost::asio::use_awaitable);
    const std::uint64_t expires_at = clock_->now() + kLifetime;
    counters_->refreshing.fetch_sub(1);
    counters_->refreshes.fetch_add(1);
    co_return test_token(expires_at, std::to_string(expires_at));
  }

 private:
  std::shared_ptr<const Clock> clock_;
  std::shared_ptr<Counters> counters_;
};

using StressEngine = AutoRefresh<ClockRefresher, NoopTokenStore>;

boost::asio::awaitable<void> caller(StressEngine& engine, const FakeClock& clock,
                                    Counters& counters) {
  for (int i = 0; i < kCallsPerTask; ++i) {
    const std::uint64_t before = clock.now();
    Result<DecodedToken> got = co_await engine.get_token();
    if (!got || !got->decoded_claims()) {
      counters.failures.fetch_add(1);
    } else if (std::stoull(got->decoded_claims()->sub.substr(5)) <= before) {
      counters.stale_answers.fetch_add(1);
    }
    counters.calls.fetch_add(1);
    if (i % 16 == 0) {
      co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                 boost::asio::use_awaitable);
    }
  }
  counters.tasks_done.fetch_add(1);
}

// Waits (bounded) until pred holds; false on time-out.
template <class Pred>
bool wait_for(Pred pred) {
  const auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(50));
  }
  return true;
}

TEST(AutoRefreshStress, ManyCallersMakeOneRefreshPerExpiry) {
  auto clock = std::make_shared<FakeClock>(1'700'000'000);
  auto counters = std::make_shared<Counters>();
  StressEngine engine(ClockRefresher(clock, counters), NoopTokenStore{}, clock);
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = kThreads});
  for (int t = 0; t < kTasks; ++t) {
    runtime.spawn(caller(engine, *clock, *counters), [](TaskOutcome<void>&&) {});
  }

  // The driver: once callers have used the current token for a while, make it stale (or, every
  // fourth time, expired) and wait for the one refresh that this calls for.
  const auto all_done = [&] { return counters->tasks_done.load() == kTasks; };
  int expiries = 0;
  ASSERT_TRUE(wait_for([&] { return counters->refreshes.load() == 1 || all_done(); }));
  while (!all_done()) {
    const int seen = counters->calls.load();
    ASSERT_TRUE(wait_for([&] { return counters->calls.load() >= seen + 500 || all_done(); }));
    if (all_done()) break;
    clock->advance(expiries % 4 == 3 ? kToExpired : kToStale);
    ++expiries;
    ASSERT_TRUE(wait_for([&] { return counters->refreshes.load() == expiries + 1 || all_done(); }))
        << "no refresh after expiry " << expiries;
    // The callers may all have finished before anyone noticed the last expiry.
    if (counters->refreshes.load() < expiries + 1) --expiries;
  }
  ASSERT_TRUE(wait_for(all_done));
  runtime.shutdown();

  EXPECT_EQ(counters->calls.load(), kTasks * kCallsPerTask);
  EXPECT_EQ(counters->refreshes.load(), expiries + 1);  // the first one filled the empty cache
  EXPECT_GT(expiries, 10);
  RecordProperty("expiries", expiries);
  EXPECT_FALSE(counters->overlapped.load());
  EXPECT_EQ(counters->failures.load(), 0);
  EXPECT_EQ(counters->stale_answers.load(), 0);
  EXPECT_FALSE(engine.refresh_in_flight());
}

// The service is down: a thousand callers queued behind one failing refresh on an empty
// engine make that one request and all get its failure; the next caller asks again.
TEST(AutoRefreshStress, ThousandCallersQueuedBehindAFailingRefreshMakeOneRequest) {
  constexpr int kCallers = 1000;
  auto clock = std::make_shared<FakeClock>(1'700'000'000);
  auto control = std::make_shared<testing::RefresherControl>();
  control->gated = true;
  control->push(AuthError::server_error("503: unavailable"));
  AutoRefresh<testing::GatedRefresher, NoopTokenStore> engine(testing::GatedRefresher(control),
                                                              NoopTokenStore{}, clock);
  std::atomic<int> done{0};
  std::atomic<int> shared_failure{0};  // the failure, as the refresher or as a replay
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = kThreads});
  for (int i = 0; i < kCallers; ++i) {
    runtime.spawn(
        [](auto& e, std::atomic<int>& same) -> boost::asio::awaitable<void> {
          Result<DecodedToken> got = co_await e.get_token();
          if (!got && got.error().message() == "Server error: 503: unavailable") same.fetch_add(1);
        }(engine, shared_failure),
        [&done](TaskOutcome<void>&&) { done.fetch_add(1); });
    if (i == 0) {
      ASSERT_TRUE(control->wait_until_entered(1));  // the first holds the lock
    }
  }
  ASSERT_TRUE(wait_for([&] { return engine.callers_queued_on_lock() == kCallers - 1; }));
  ASSERT_TRUE(control->release());
  ASSERT_TRUE(wait_for([&] { return done.load() == kCallers; }));
  EXPECT_EQ(control->entered_count(), 1);
  EXPECT_EQ(shared_failure.load(), kCallers);

  control->gated = false;
  control->push(AuthError::server_error("503: unavailable"));
  auto later = testing::run_on(runtime, [](auto& e) -> boost::asio::awaitable<bool> {
    co_return !(co_await e.get_token());
  }(engine));
  ASSERT_TRUE(later && *later);
  EXPECT_TRUE(**later);
  EXPECT_EQ(control->entered_count(), 2);
  runtime.shutdown();
}

}  // namespace
}  // namespace trelvo::auth
