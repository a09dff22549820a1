// The auto-refresh engine's decisions, as pure functions of a snapshot of its state and the
// current time.
//
// AutoRefresh (auto_refresh.hpp) does the locking, awaiting and recording; at every point
// where get_token or wait_for_refresh must choose what to do next it takes a RefreshSnapshot
// under the state lock, reads the clock once and asks these functions. Keeping the rules here
// lets them be tested as one table with plain numbers. Pure; any thread.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

namespace trelvo::auth {

// A token is fresh while more than this many seconds are left before it expires.
inline constexpr std::uint64_t kRefreshMarginSeconds = 90;
// A billing failure is replayed, instead of asking the token service again, while it is
// younger than this.
inline constexpr std::uint64_t kBillingReplaySeconds = 60;

// now + 90 < expires_at, the sum saturating at the largest 64-bit value.
constexpr bool is_fresh(std::uint64_t expires_at, std::uint64_t now) noexcept {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  const std::uint64_t margin_end =
      now > kMax - kRefreshMarginSeconds ? kMax : now + kRefreshMarginSeconds;
  return margin_end < expires_at;
}

// now < expires_at: a token that expires exactly now is no longer valid.
constexpr bool is_valid(std::uint64_t expires_at, std::uint64_t now) noexcept {
  return now < expires_at;
}

enum class BillingAge {
  kNone,   // no billing failure recorded
  kFresh,  // 0 to 59 seconds old: replayed
  kSpent,  // 60 seconds old or more, or recorded "in the future" (the clock moved back): clear it
};

constexpr BillingAge billing_age(std::optional<std::uint64_t> recorded_at,
                                 std::uint64_t now) noexcept {
  if (!recorded_at) return BillingAge::kNone;
  if (now < *recorded_at || now - *recorded_at >= kBillingReplaySeconds) return BillingAge::kSpent;
  return BillingAge::kFresh;
}

// What the last recorded failure means to a caller that waited for a background refresh.
enum class LastFailure {
  kNone,
  kTokenExpired,  // not replayed: the caller gets the outcome the state itself gives
  kReplayable,
};

// The state a decision looks at, copied under the state lock.
struct RefreshSnapshot {
  std::optional<std::uint64_t> expires_at;  // of the cached token; none when nothing is cached
  bool in_flight = false;
  std::optional<std::uint64_t> billing_recorded_at;
  LastFailure last = LastFailure::kNone;
  // get_token has already asked the token store during this call (only an empty cache asks).
  bool store_asked = false;
  // A refresh holding the state lock failed, other than with a billing failure, while this
  // caller was queued on the lock (or loading from the store); `last` is that failure unless a
  // later refresh has replaced or cleared it.
  bool failed_while_queued = false;
};

// The next step of get_token.
enum class GetTokenAction {
  kReturnBillingFailure,  // unlock and return the replayed billing failure
  kReturnLastFailure,     // unlock and return the recorded failure, rebuilt by its code
  kLoadFromStore,         // unlock, TokenStore::load, lock, cache it if still empty, decide again
  kRefreshLocked,         // nothing cached: refresh holding the lock
  kReturnCached,          // unlock and return the cached token decoded
  kWaitForRefresh,        // another caller's refresh is in flight
  // Take the refresher's credential; without one, answer valid_cached. With one, set in_flight
  // and refresh: in the background while the cached token is valid, else holding the lock.
  kRefreshInBackground,
  kRefreshExpired,
};

struct GetTokenDecision {
  GetTokenAction action;
  // The billing failure was found spent while deciding: clear it before acting.
  bool clear_billing = false;

  friend bool operator==(const GetTokenDecision&, const GetTokenDecision&) = default;
};

// The next step of get_token, the rules tried in their order: an empty cache answers a fresh
// billing failure, else the failure of the refresh this caller queued behind, else asks the
// store once, else refreshes holding the lock; a fresh token is returned; a refresh in flight
// is waited for; a fresh billing failure stops every refresh; an expired token answers the
// failure of the refresh this caller queued behind; otherwise a refresh starts, in the
// background while the cached token is still valid. So callers queued behind a failing
// refresh share its failure instead of each making a request of its own, while a caller that
// arrives after the failure refreshes again at once.
GetTokenDecision decide_get_token(const RefreshSnapshot& state, std::uint64_t now) noexcept;

// What a caller that finds the token not fresh and a refresh in flight does first
// before it waits: return the token while it is still valid, else wait.
enum class WaitAction { kReturnCached, kWait };
WaitAction decide_before_wait(const RefreshSnapshot& state, std::uint64_t now) noexcept;

// What a woken waiter returns, in order of precedence: a valid token, a fresh billing failure,
// the recorded failure, else NotAuthenticated (nothing cached) or TokenExpired.
enum class WakeOutcome {
  kReturnCached,
  kBillingFailure,
  kLastFailure,
  kNotAuthenticated,
  kTokenExpired,
};

struct WakeDecision {
  WakeOutcome outcome;
  bool clear_billing = false;

  friend bool operator==(const WakeDecision&, const WakeDecision&) = default;
};

WakeDecision decide_after_wake(const RefreshSnapshot& state, std::uint64_t now) noexcept;

// valid_cached: the cached token while valid, else NotAuthenticated or TokenExpired.
enum class CachedOutcome { kReturnCached, kNotAuthenticated, kTokenExpired };
CachedOutcome decide_valid_cached(std::optional<std::uint64_t> expires_at,
                                  std::uint64_t now) noexcept;

}  // namespace trelvo::auth
