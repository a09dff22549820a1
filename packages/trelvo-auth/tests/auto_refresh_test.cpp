/*
 * Drives an AutoRefresh engine through fresh, stale, expired and missing tokens, and checks what
 * each caller gets and how many refresh requests were made. A test scripts the refresher's results
 * through control_, sets the time through clock_ and starts get_token calls on a runtime, reading
 * their answers from futures. With the gate closed, a refresh stays suspended until release, which
 * lets a test line up other callers behind it first. Callers behind a refresh of an empty or
 * expired cache queue on the state lock, while those that meet a running refresh of a stale token
 * wait for its outcome instead.
 */
#include "auto_refresh.hpp"

#include <gmock/gmock.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "runtime/task_runtime.hpp"
#include "support/fake_clock.hpp"
#include "support/gated_refresher.hpp"
#include "support/matchers.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using testing::eventually;
using testing::FakeClock;
using testing::GatedRefresher;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::kWaitLimit;
using testing::RecordingTokenStore;
using testing::RefresherControl;
using testing::StoreControl;
using testing::test_token;

// The fake clock's starting time. Expiries and clock moves are mostly offsets from it, so kT + 90
// is a token with 90 seconds left at the start.
constexpr std::uint64_t kT = 1'700'000'000;

using Engine = AutoRefresh<GatedRefresher, RecordingTokenStore>;

// The marker test_token put into the sub claim; "<error>" for a failure.
std::string marker_of(const Result<DecodedToken>& got) {
  // Drops the five characters in front of the marker in sub; a shorter sub would make substr
  // throw.
  if (!got) return "<error>";
  const DecodedClaims* claims = got->decoded_claims();
  return claims ? claims->sub.substr(5) : "<undecodable>";
}

// The control objects are shared with the engine, so results, gate and time can still be changed
// after it is built. A test must call make_engine before starting a call, because start
// dereferences engine_.
class AutoRefreshTest : public ::testing::Test {
 protected:
  // Without an initial token the cache is empty and the first call turns to the store. A second
  // use would destroy the previous engine, so no call may still be running on it.
  Engine& make_engine(std::optional<Token> initial = std::nullopt) {
    engine_.emplace(GatedRefresher(control_), RecordingTokenStore(store_), clock_,
                    std::move(initial));
    return *engine_;
  }

  // Starts a get_token call on the runtime; get() waits for it (bounded).
  std::future<Result<DecodedToken>> start(TaskRuntime& runtime) {
    // Shared by the coroutine and the completion handler, since either may have to fulfil it. The
    // lambda captures nothing and takes engine and promise as parameters, which live in the
    // coroutine frame after the temporary closure is gone.
    auto promise = std::make_shared<std::promise<Result<DecodedToken>>>();
    auto future = promise->get_future();
    runtime.spawn(
        [](Engine& engine, std::shared_ptr<std::promise<Result<DecodedToken>>> out)
            -> boost::asio::awaitable<void> { out->set_value(co_await engine.get_token()); }(
                *engine_, promise),
        [promise](TaskOutcome<void>&& outcome) {
          // Reached when the task was destroyed or failed before answering. Without this the
          // future would stay unfulfilled until the time limit; on success the coroutine has
          // already set the value, and a second set would throw.
          if (!outcome)
            promise->set_value(unexpected(AuthError::internal_error("task did not end")));
        });
    return future;
  }
  // Can be used once per future, because future.get() moves the result out.
  Result<DecodedToken> get(std::future<Result<DecodedToken>>& future) {
    if (future.wait_for(kWaitLimit) != std::future_status::ready) {
      ADD_FAILURE() << "get_token did not end within the limit";
      return unexpected(AuthError::internal_error("stuck"));
    }
    return future.get();
  }
  // A call that finds a stale token ends only after the refresh it started, so the next call() in
  // a test already sees that refresh's outcome without polling.
  Result<DecodedToken> call() {
    auto future = start(runtime_);
    return get(future);
  }
  // Starts `count` calls on a gated engine: the first enters the refresh, the others queue on
  // the state lock behind it.
  std::vector<std::future<Result<DecodedToken>>> queue_behind_refresh(int count) {
    // Needs the gate closed and an empty or expired cache; otherwise the first call would not hold
    // the lock while it refreshes. Waiting for it to enter before starting the others makes
    // callers[0] the one that sends the request.
    std::vector<std::future<Result<DecodedToken>>> callers;
    callers.push_back(start(runtime_));
    EXPECT_TRUE(control_->wait_until_entered(1));
    for (int i = 1; i < count; ++i) callers.push_back(start(runtime_));
    // Each later caller must be in the queue before the test opens the gate: one arriving after a
    // failure would send a request of its own. For a count of 8, that is 7 queued callers.
    EXPECT_TRUE(eventually(
        [&] { return engine_->callers_queued_on_lock() == static_cast<std::size_t>(count - 1); }));
    EXPECT_EQ(control_->entered_count(), 1);  // the others wait for the lock, not the network
    return callers;
  }

  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kT);
  std::shared_ptr<RefresherControl> control_ = std::make_shared<RefresherControl>();
  std::shared_ptr<StoreControl> store_ = std::make_shared<StoreControl>();
  TaskRuntime runtime_{TaskRuntime::Options{.worker_threads = 2}};
  std::optional<Engine> engine_;
};

// Together with the next test this pins the boundary: 91 seconds left is fresh, 90 is already
// stale.
TEST_F(AutoRefreshTest, TokenWithMoreThanNinetySecondsLeftIsServedWithoutRefresh) {
  make_engine(test_token(kT + 91, "cached"));
  EXPECT_EQ(marker_of(call()), "cached");
  EXPECT_EQ(control_->entered_count(), 0);
  EXPECT_EQ(store_->loads, 0);
}

TEST_F(AutoRefreshTest, StaleTokenIsRefreshedInBackgroundAndTheCallerGetsTheOldOne) {
  make_engine(test_token(kT + 90, "old"));
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "old");
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_EQ(control_->entered_count(), 1);
  ASSERT_EQ(store_->saved.size(), 1u);  // persisted before it was cached
  EXPECT_EQ(store_->saved[0].expires_at, kT + 3600);
  EXPECT_FALSE(engine_->refresh_in_flight());
}

// With 50 seconds left the token is stale. Adding the 90-second margin to the clock would wrap to
// 39 and make the token look fresh, so the single refresh shows that the comparison does not
// overflow.
TEST_F(AutoRefreshTest, NoTokenCountsAsFreshNearTheLargestTime) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  clock_->set(kMax - 50);
  make_engine(test_token(kMax, "old"));
  control_->push(test_token(kMax, "new"));
  EXPECT_EQ(marker_of(call()), "old");
  EXPECT_EQ(control_->entered_count(), 1);
}

// The first call loads the token and caches it; the second is answered from the cache, hence one
// load.
TEST_F(AutoRefreshTest, StoredTokenIsServedWhenNothingIsCached) {
  store_->to_load = test_token(kT + 3600, "stored");
  make_engine();
  EXPECT_EQ(marker_of(call()), "stored");
  EXPECT_EQ(marker_of(call()), "stored");
  EXPECT_EQ(store_->loads, 1);
  EXPECT_EQ(control_->entered_count(), 0);
}

TEST_F(AutoRefreshTest, ConcurrentCallersShareOneRefresh) {
  control_->gated = true;
  make_engine();
  control_->push(test_token(kT + 3600, "new"));
  auto first = start(runtime_);
  ASSERT_TRUE(control_->wait_until_entered(1));
  auto second = start(runtime_);
  ASSERT_TRUE(eventually([&] { return engine_->callers_queued_on_lock() == 1; }));
  // Released only once the second caller is queued, so it must find the new token in the cache
  // after getting the lock rather than refresh again.
  ASSERT_TRUE(control_->release());
  EXPECT_EQ(marker_of(get(first)), "new");
  EXPECT_EQ(marker_of(get(second)), "new");
  EXPECT_EQ(control_->entered_count(), 1);
}

TEST_F(AutoRefreshTest, CallersQueuedBehindAFailingRefreshShareItsFailureWithoutARequest) {
  constexpr int kCallers = 8;
  control_->gated = true;
  make_engine();
  control_->push(AuthError::server_error("500: down"));
  auto callers = queue_behind_refresh(kCallers);
  ASSERT_TRUE(control_->release());
  EXPECT_THAT(get(callers[0]), HasError(AuthErrorKind::ServerError, "Server error: 500: down"));
  for (int i = 1; i < kCallers; ++i) {
    SCOPED_TRACE(i);
    // Rebuilt by its code, as every replayed failure.
    EXPECT_THAT(get(callers[i]), HasError(AuthErrorKind::CustomError, "Server error: 500: down"));
  }
  EXPECT_EQ(control_->entered_count(), 1);

  // A caller that arrives after the failure refreshes again at once.
  control_->gated = false;
  // A server error is shared only with callers that were already queued. The two later calls each
  // send a request, which brings the count from 1 to 3.
  control_->push(AuthError::server_error("500: still down"));
  EXPECT_THAT(call(), HasError(AuthErrorKind::ServerError, HasSubstr("still down")));
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_EQ(control_->entered_count(), 3);
}

// An expiry equal to the current time counts as expired, so the refresh runs under the lock and
// the others queue. Unlike a server error, invalid_grant keeps its kind when replayed.
TEST_F(AutoRefreshTest, CallersQueuedBehindAFailingRefreshOfAnExpiredTokenShareItsFailure) {
  constexpr int kCallers = 4;
  control_->gated = true;
  control_->credential_is_refresh_token = true;
  make_engine(test_token(kT, "old", "rt-1"));
  control_->push(AuthError::invalid_grant());
  auto callers = queue_behind_refresh(kCallers);
  ASSERT_TRUE(control_->release());
  for (auto& caller : callers)
    EXPECT_THAT(get(caller), HasError(AuthErrorKind::InvalidGrant, ::testing::_));
  EXPECT_EQ(control_->entered_count(), 1);
  // The refresh token was put back: a later caller refreshes with it.
  control_->gated = false;
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_THAT(control_->credentials_seen, ::testing::ElementsAre("rt-1", "rt-1"));
}

TEST_F(AutoRefreshTest, CallersQueuedBehindABillingFailureGetItByTheBillingRule) {
  constexpr int kCallers = 4;
  control_->gated = true;
  make_engine();
  control_->push(AuthError::usage_limit_exceeded("over the limit"));
  auto callers = queue_behind_refresh(kCallers);
  ASSERT_TRUE(control_->release());
  for (auto& caller : callers) {
    EXPECT_THAT(get(caller), HasError(AuthErrorKind::UsageLimitExceeded, "over the limit"));
  }
  EXPECT_EQ(control_->entered_count(), 1);
}

TEST_F(AutoRefreshTest, BillingFailureIsReplayedForSixtySecondsWithoutARequest) {
  make_engine();
  control_->push(AuthError::usage_limit_exceeded("over the limit"));
  EXPECT_THAT(call(), HasError(AuthErrorKind::UsageLimitExceeded, "over the limit"));
  // Taken after the first call, which may ask the store before refreshing; only the replays must
  // leave the count alone.
  const int loads = store_->loads;
  for (std::uint64_t later : {kT, kT + 30, kT + 59}) {
    SCOPED_TRACE(later - kT);
    clock_->set(later);
    EXPECT_THAT(call(), HasError(AuthErrorKind::UsageLimitExceeded, "over the limit"));
  }
  EXPECT_EQ(control_->entered_count(), 1);
  EXPECT_EQ(store_->loads, loads);  // an empty cache with a fresh billing failure asks no store
  // The failure was recorded at kT and is replayed while its age is below 60 seconds: at 59 it
  // still answers, at 60 the next call refreshes.
  clock_->set(kT + 60);
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_EQ(control_->entered_count(), 2);
}

// A clock earlier than the recorded failure drops the record, so the next call refreshes at once
// instead of waiting out the 60 seconds.
TEST_F(AutoRefreshTest, ClockMovedBackClearsTheBillingFailure) {
  make_engine();
  control_->push(AuthError::org_not_provisioned("org missing"));
  EXPECT_THAT(call(), HasError(AuthErrorKind::OrgNotProvisioned, HasSubstr("org missing")));
  clock_->set(kT - 1);
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_EQ(control_->entered_count(), 2);
}

// The token expires at kT + 30 and the failure recorded at kT lasts until kT + 60. Up to kT + 29
// callers get the old token with no new request, from kT + 30 to kT + 59 the failure, and at kT +
// 60 a refresh.
TEST_F(AutoRefreshTest, StaleTokenIsServedDuringABillingFailureAndTheFailureAfterItExpires) {
  make_engine(test_token(kT + 30, "old"));
  control_->push(AuthError::usage_limit_exceeded("over"));
  EXPECT_EQ(marker_of(call()), "old");  // the background refresh failed
  clock_->set(kT + 29);
  EXPECT_EQ(marker_of(call()), "old");
  clock_->set(kT + 30);
  EXPECT_THAT(call(), HasError(AuthErrorKind::UsageLimitExceeded, "over"));
  clock_->set(kT + 59);
  EXPECT_THAT(call(), HasError(AuthErrorKind::UsageLimitExceeded, "over"));
  EXPECT_EQ(control_->entered_count(), 1);
  clock_->set(kT + 60);
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
}

TEST_F(AutoRefreshTest, FailedBackgroundRefreshKeepsTheOldTokenAndRetriesAtOnce) {
  control_->credential_is_refresh_token = true;
  make_engine(test_token(kT + 60, "old", "rt-1"));
  control_->push(AuthError::server_error("502: gateway"));
  EXPECT_EQ(marker_of(call()), "old");
  control_->push(test_token(kT + 3600, "new", "rt-2"));
  // This call's refresh succeeds, yet it answers with the token it found, which is still valid;
  // the new one shows up in the following call.
  EXPECT_EQ(marker_of(call()), "old");  // not replayed: the next caller refreshes again
  EXPECT_EQ(marker_of(call()), "new");
  // The refresh token was put back after the server error.
  EXPECT_THAT(control_->credentials_seen, ::testing::ElementsAre("rt-1", "rt-1"));
}

// A store error reaches the caller even though the old token is still valid, unlike a server error
// in the same place. The refresh token is not put back, so later calls make no request and the
// expired token ends in TokenExpired.
TEST_F(AutoRefreshTest, StoreErrorIsReturnedAndTheRefreshTokenIsLost) {
  control_->credential_is_refresh_token = true;
  make_engine(test_token(kT + 60, "old", "rt-1"));
  control_->push(AuthError::store_error(TokenStoreError::io_invalid_input("disk full")));
  EXPECT_THAT(call(), HasError(AuthErrorKind::StoreError, HasSubstr("disk full")));
  EXPECT_EQ(marker_of(call()), "old");  // still valid, but nothing left to refresh with
  clock_->set(kT + 60);
  EXPECT_THAT(call(), HasError(AuthErrorKind::TokenExpired, ::testing::_));
  EXPECT_EQ(control_->entered_count(), 1);
  EXPECT_FALSE(engine_->refresh_in_flight());
}

TEST_F(AutoRefreshTest, ExpiredTokenIsRefreshedHoldingTheLockAndRestoredOnFailure) {
  control_->credential_is_refresh_token = true;
  make_engine(test_token(kT, "old", "rt-1"));
  control_->push(AuthError::invalid_grant());
  EXPECT_THAT(call(), HasError(AuthErrorKind::InvalidGrant, ::testing::_));
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_THAT(control_->credentials_seen, ::testing::ElementsAre("rt-1", "rt-1"));
}

// A caller whose token expired while another caller's background refresh runs.
class WaiterTest : public AutoRefreshTest {
 protected:
  // The order matters. The first call must enter its refresh while the token is merely stale, with
  // 10 seconds left, so that the lock is free during it. Had the clock moved first, that call
  // would refresh under the lock and the second would queue there instead of waiting for the
  // refresh.
  void SetUp() override {
    control_->gated = true;
    make_engine(test_token(kT + 10, "old"));
    refresher_ = start(runtime_);
    ASSERT_TRUE(control_->wait_until_entered(1));
    clock_->set(kT + 10);
    waiter_ = start(runtime_);
    ASSERT_TRUE(eventually([&] { return engine_->callers_waiting_for_refresh() == 1; }));
  }

  std::future<Result<DecodedToken>> refresher_;
  std::future<Result<DecodedToken>> waiter_;
};

// The refreshing caller still gets the old token it found when it began, although the clock has
// since reached its expiry. The waiter arrived after expiry, so only the new token will do. The
// result can be pushed this late because the gate still holds the refresh.
TEST_F(WaiterTest, WaiterGetsTheNewToken) {
  control_->push(test_token(kT + 3600, "new"));
  ASSERT_TRUE(control_->release());
  EXPECT_EQ(marker_of(get(refresher_)), "old");
  EXPECT_EQ(marker_of(get(waiter_)), "new");
}

TEST_F(WaiterTest, WaiterSeesAServerErrorRebuiltAsCustomErrorWithItsText) {
  control_->push(AuthError::server_error("500: boom"));
  ASSERT_TRUE(control_->release());
  EXPECT_EQ(marker_of(get(refresher_)), "old");
  EXPECT_THAT(get(waiter_), HasError(AuthErrorKind::CustomError, "Server error: 500: boom"));
}

// The waiter's error is rebuilt from the recorded failure; this kind survives that, whereas a
// server error comes back as CustomError.
TEST_F(WaiterTest, WaiterSeesTokenExpiredWhenThatWasTheFailure) {
  control_->push(AuthError::token_expired());
  ASSERT_TRUE(control_->release());
  (void)get(refresher_);
  EXPECT_THAT(get(waiter_), HasError(AuthErrorKind::TokenExpired, ::testing::_));
}

TEST_F(AutoRefreshTest, AbandonedRefreshClearsInFlightAndWakesTheWaiters) {
  control_->gated = true;
  make_engine(test_token(kT + 10, "old"));
  {
    // The refresh runs on a runtime of its own, whose shut-down destroys it while suspended.
    TaskRuntime doomed(TaskRuntime::Options{.worker_threads = 1});
    auto abandoned = start(doomed);
    ASSERT_TRUE(control_->wait_until_entered(1));
    clock_->set(kT + 10);
    auto waiter = start(runtime_);
    ASSERT_TRUE(eventually([&] { return engine_->callers_waiting_for_refresh() == 1; }));
    // Destroys the suspended refresh together with its caller, so no result is ever recorded. The
    // completion handler in start then answers the abandoned future, and the waiter on the other
    // runtime wakes to an expired token with no failure to replay, hence TokenExpired.
    doomed.shutdown();
    EXPECT_THAT(get(abandoned), HasError(AuthErrorKind::InternalError, HasSubstr("did not end")));
    EXPECT_THAT(get(waiter), HasError(AuthErrorKind::TokenExpired, ::testing::_));
  }
  EXPECT_FALSE(engine_->refresh_in_flight());
  // Nothing was recorded or cached: the next caller refreshes at once.
  control_->gated = false;
  // The abandoned refresh had already entered, so this one makes the count 2.
  control_->push(test_token(kT + 3600, "new"));
  EXPECT_EQ(marker_of(call()), "new");
  EXPECT_EQ(control_->entered_count(), 2);
}

}  // namespace
}  // namespace trelvo::auth
