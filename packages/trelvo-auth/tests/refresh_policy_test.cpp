/*
 * Checks the token refresh rules as plain decisions: a snapshot of the cached state and a time in
 * seconds go in, an action comes out. No thread, store or request takes part, so a boundary can be
 * hit to the exact second. Expiry and billing age are pinned first, because the larger tables for
 * get_token and for waiters build their rows on the same limits. Those tables list states in order
 * of precedence, and a row often sets a lower-ranked condition as well, to show that it loses.
 */
#include "refresh_policy.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace trelvo::auth {
namespace {

// An arbitrary fixed time in seconds, far enough from zero and from the largest value that kNow -
// 60 and kNow + 91 do not wrap.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

using A = GetTokenAction;

TEST(RefreshPolicy, FreshnessKeepsNinetySecondsOfMarginAndSaturates) {
  // Fresh means that strictly more than 90 seconds are left: 91 passes and 90 does not. Valid
  // needs strictly more than zero, so a token is already expired in the second that equals its
  // expiry.
  EXPECT_TRUE(is_fresh(kNow + 91, kNow));
  EXPECT_FALSE(is_fresh(kNow + 90, kNow));
  EXPECT_TRUE(is_valid(kNow + 1, kNow));
  EXPECT_FALSE(is_valid(kNow, kNow));
  // Near the largest value now + 90 saturates instead of wrapping round.
  EXPECT_FALSE(is_fresh(kMax, kMax - 90));
  // Here now + 90 is one more than the type can hold. Wrapped, it would become 0, and kMax > 0
  // would wrongly count as fresh; saturated, the test is kMax > kMax, which is false.
  EXPECT_FALSE(is_fresh(kMax, kMax - 89));
  EXPECT_FALSE(is_fresh(kMax, kMax));
  // The last time at which nothing saturates and the token is still fresh: now + 90 is kMax - 1,
  // just below the expiry.
  EXPECT_TRUE(is_fresh(kMax, kMax - 91));
  // A token valid until the end of time is refreshed in the background near it.
  EXPECT_EQ(decide_get_token({kMax, false, std::nullopt}, kMax - 1).action,
            GetTokenAction::kRefreshInBackground);
}

TEST(RefreshPolicy, BillingFailuresAreReplayedForSixtySeconds) {
  // No recorded failure is a state of its own, apart from a spent one, because only a spent
  // failure has something to clear.
  EXPECT_EQ(billing_age(std::nullopt, kNow), BillingAge::kNone);
  EXPECT_EQ(billing_age(kNow, kNow), BillingAge::kFresh);
  // The window includes its start and excludes its end: ages 0 to 59 are fresh and 60 is spent.
  EXPECT_EQ(billing_age(kNow, kNow + 59), BillingAge::kFresh);
  EXPECT_EQ(billing_age(kNow, kNow + 60), BillingAge::kSpent);
  // Counting a failure stamped in the future as spent keeps it from being replayed until the clock
  // catches up.
  EXPECT_EQ(billing_age(kNow + 1, kNow), BillingAge::kSpent);  // the clock moved back
}

// get_token's steps in their order; each row names the rule that decides it.
TEST(RefreshPolicy, GetTokenFollowsItsStepsInOrder) {
  // The snapshot is filled by position: token expiry, refresh in flight, time of the billing
  // failure, last failure, whether the store was already asked, and whether a refresh failed while
  // this call was queued. Rows that stop early take the defaults for the rest. An expected value
  // with only an action leaves clear_billing at its default, and the loop compares that too.
  struct Case {
    const char* name;
    RefreshSnapshot state;
    GetTokenDecision expected;
  };
  const std::optional<std::uint64_t> none;
  // The billing times sit on both sides of the limit: 59 seconds old is the last fresh age, 60 the
  // first spent one. Moving the window by one second in either direction makes rows of the table
  // fail.
  const std::optional<std::uint64_t> fresh_billing = kNow - 59;
  const std::optional<std::uint64_t> old_billing = kNow - 60;
  const std::optional<std::uint64_t> future_billing = kNow + 5;
  // The three expiries are the edges of the token states: 91 seconds left is the least that is
  // fresh, 90 is the most that is stale yet valid, and 0 is the first expired second.
  const std::optional<std::uint64_t> fresh = kNow + 91;
  const std::optional<std::uint64_t> stale = kNow + 90;
  const std::optional<std::uint64_t> expired = kNow;
  const Case kCases[] = {
      // Empty, billing failure fresh: returned before the store is asked.
      {"empty, fresh billing, store not asked",
       {none, false, fresh_billing},
       {A::kReturnBillingFailure}},
      // Empty: ask the store; a spent billing failure is cleared on the way.
      {"empty, store not asked", {none, false, none}, {A::kLoadFromStore}},
      {"empty, spent billing", {none, false, old_billing}, {A::kLoadFromStore, true}},
      {"empty, billing from the future", {none, false, future_billing}, {A::kLoadFromStore, true}},
      // Still empty after the store.
      {"empty after store, fresh billing",
       {none, false, fresh_billing, LastFailure::kNone, true},
       {A::kReturnBillingFailure}},
      {"empty after store", {none, false, none, LastFailure::kNone, true}, {A::kRefreshLocked}},
      {"empty after store, spent billing",
       {none, false, old_billing, LastFailure::kNone, true},
       {A::kRefreshLocked, true}},
      // Fresh token; neither in_flight nor billing is looked at.
      {"fresh", {fresh, false, none}, {A::kReturnCached}},
      {"fresh, refresh in flight", {fresh, true, none}, {A::kReturnCached}},
      {"fresh, spent billing kept", {fresh, false, old_billing}, {A::kReturnCached}},
      // A refresh in flight.
      {"stale, in flight", {stale, true, none}, {A::kWaitForRefresh}},
      {"expired, in flight", {expired, true, fresh_billing}, {A::kWaitForRefresh}},
      // A fresh billing failure suppresses every refresh.
      {"stale, fresh billing", {stale, false, fresh_billing}, {A::kReturnCached}},
      {"expired, fresh billing", {expired, false, fresh_billing}, {A::kReturnBillingFailure}},
      // Refresh, in the background while the token is still valid.
      {"stale", {stale, false, none}, {A::kRefreshInBackground}},
      {"stale, spent billing", {stale, false, old_billing}, {A::kRefreshInBackground, true}},
      {"expired", {expired, false, none}, {A::kRefreshExpired}},
      {"expired, billing from the future",
       {expired, false, future_billing},
       {A::kRefreshExpired, true}},
      {"expired, last failure recorded",
       {expired, false, none, LastFailure::kReplayable},
       {A::kRefreshExpired}},
      // Queued behind a refresh that held the lock and failed: its failure, without a request.
      {"empty, failed while queued",
       {none, false, none, LastFailure::kReplayable, false, true},
       {A::kReturnLastFailure}},
      {"empty after store, failed while queued",
       {none, false, none, LastFailure::kReplayable, true, true},
       {A::kReturnLastFailure}},
      {"empty, failed while queued, spent billing cleared",
       {none, false, old_billing, LastFailure::kReplayable, false, true},
       {A::kReturnLastFailure, true}},
      {"empty, failed while queued, fresh billing first",
       {none, false, fresh_billing, LastFailure::kReplayable, false, true},
       {A::kReturnBillingFailure}},
      {"expired, failed while queued",
       {expired, false, none, LastFailure::kReplayable, false, true},
       {A::kReturnLastFailure}},
      {"expired, failed while queued with TokenExpired",
       {expired, false, none, LastFailure::kTokenExpired, false, true},
       {A::kReturnLastFailure}},
      {"expired, failed while queued, cleared since by a success",
       {expired, false, none, LastFailure::kNone, false, true},
       {A::kRefreshExpired}},
      {"fresh, failed while queued",
       {fresh, false, none, LastFailure::kReplayable, false, true},
       {A::kReturnCached}},
      {"stale, failed while queued: the valid token while it refreshes",
       {stale, false, none, LastFailure::kReplayable, false, true},
       {A::kRefreshInBackground}},
      {"expired, failed while queued, background refresh in flight",
       {expired, true, none, LastFailure::kReplayable, false, true},
       {A::kWaitForRefresh}},
  };
  for (const Case& c : kCases) {
    // Adds the row's name to a failure message, which would otherwise show only two enum values
    // from a shared line.
    SCOPED_TRACE(c.name);
    const GetTokenDecision got = decide_get_token(c.state, kNow);
    // Action and flag are compared apart, so a failure tells whether the wrong step was chosen or
    // only the clearing of the billing failure differs.
    EXPECT_EQ(got.action, c.expected.action);
    EXPECT_EQ(got.clear_billing, c.expected.clear_billing);
  }
}

TEST(RefreshPolicy, WaitersReturnAValidTokenWithoutWaiting) {
  // The 90 second margin plays no part here: one second of validity is enough to return without
  // waiting. That keeps callers from blocking on a refresh while they still hold a usable token.
  EXPECT_EQ(decide_before_wait({kNow + 1, true, std::nullopt}, kNow), WaitAction::kReturnCached);
  // At the expiry itself the caller has to wait, exactly like a caller with no token at all.
  EXPECT_EQ(decide_before_wait({kNow, true, std::nullopt}, kNow), WaitAction::kWait);
  EXPECT_EQ(decide_before_wait({std::nullopt, true, std::nullopt}, kNow), WaitAction::kWait);
}

// What a woken waiter returns, in its order of precedence.
TEST(RefreshPolicy, WokenWaitersFollowThePrecedenceOfOutcomes) {
  using W = WakeOutcome;
  struct Case {
    const char* name;
    RefreshSnapshot state;
    WakeDecision expected;
  };
  // Typed as an optional so that a row can say none for either the expiry or the billing time; a
  // bare pair of braces would be harder to read.
  const std::optional<std::uint64_t> none;
  // Each outcome is tested against the ones below it. The first row has a token with one second
  // left, a billing failure of age 0 and a replayable failure, and the token still wins. Rows with
  // expiry kNow hold an expired token and rows with none hold no token, which decides between
  // kTokenExpired and kNotAuthenticated.
  const Case kCases[] = {
      {"valid token wins over everything",
       {kNow + 1, false, kNow, LastFailure::kReplayable},
       {W::kReturnCached}},
      {"fresh billing", {kNow, false, kNow - 59, LastFailure::kReplayable}, {W::kBillingFailure}},
      {"last failure", {kNow, false, none, LastFailure::kReplayable}, {W::kLastFailure}},
      {"last failure, spent billing",
       {kNow, false, kNow - 60, LastFailure::kReplayable},
       {W::kLastFailure, true}},
      {"last failure TokenExpired, token expired",
       {kNow, false, none, LastFailure::kTokenExpired},
       {W::kTokenExpired}},
      {"last failure TokenExpired, no token",
       {none, false, none, LastFailure::kTokenExpired},
       {W::kNotAuthenticated}},
      {"nothing recorded, token expired", {kNow, false, none}, {W::kTokenExpired}},
      {"nothing recorded, no token", {none, false, none}, {W::kNotAuthenticated}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Compares the whole decision, so the second member, true only in the row with spent billing,
    // is checked in every row.
    EXPECT_EQ(decide_after_wake(c.state, kNow), c.expected);
  }
}

TEST(RefreshPolicy, ValidCachedNamesWhyThereIsNoToken) {
  // The three answers separate a missing token from an expired one. As with waiters, the limit is
  // the expiry itself, without the refresh margin.
  EXPECT_EQ(decide_valid_cached(std::nullopt, kNow), CachedOutcome::kNotAuthenticated);
  EXPECT_EQ(decide_valid_cached(kNow + 1, kNow), CachedOutcome::kReturnCached);
  EXPECT_EQ(decide_valid_cached(kNow, kNow), CachedOutcome::kTokenExpired);
}

}  // namespace
}  // namespace trelvo::auth
