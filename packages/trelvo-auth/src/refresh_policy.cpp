#include "refresh_policy.hpp"

namespace trelvo::auth {

namespace {

// The caller queued behind a refresh holding the lock that failed, and that failure (or a
// later one) is still recorded: it is this caller's answer too, without a request.
bool shares_queued_failure(const RefreshSnapshot& state) noexcept {
  return state.failed_while_queued && state.last != LastFailure::kNone;
}

}  // namespace

GetTokenDecision decide_get_token(const RefreshSnapshot& state, std::uint64_t now) noexcept {
  const BillingAge billing = billing_age(state.billing_recorded_at, now);
  const bool spent = billing == BillingAge::kSpent;
  if (!state.expires_at) {
    // A fresh billing failure answers an empty cache before the store is asked and before any
    // request.
    if (billing == BillingAge::kFresh) return {GetTokenAction::kReturnBillingFailure};
    if (shares_queued_failure(state)) return {GetTokenAction::kReturnLastFailure, spent};
    if (!state.store_asked) return {GetTokenAction::kLoadFromStore, spent};
    return {GetTokenAction::kRefreshLocked, spent};
  }
  const std::uint64_t expires_at = *state.expires_at;
  // A fresh token, and a refresh in flight, look at no billing failure.
  if (is_fresh(expires_at, now)) return {GetTokenAction::kReturnCached};
  if (state.in_flight) return {GetTokenAction::kWaitForRefresh};
  const bool valid = is_valid(expires_at, now);
  // While a billing failure is fresh nobody asks the token service.
  if (billing == BillingAge::kFresh) {
    return {valid ? GetTokenAction::kReturnCached : GetTokenAction::kReturnBillingFailure};
  }
  // A still valid token is handed out while it refreshes in the background, so the queued
  // failure answers only a caller that would otherwise refresh holding the lock.
  if (!valid && shares_queued_failure(state)) return {GetTokenAction::kReturnLastFailure, spent};
  // Refresh: in the background while the cached token is valid, else holding the lock.
  return {valid ? GetTokenAction::kRefreshInBackground : GetTokenAction::kRefreshExpired, spent};
}

WaitAction decide_before_wait(const RefreshSnapshot& state, std::uint64_t now) noexcept {
  if (state.expires_at && is_valid(*state.expires_at, now)) return WaitAction::kReturnCached;
  return WaitAction::kWait;
}

WakeDecision decide_after_wake(const RefreshSnapshot& state, std::uint64_t now) noexcept {
  if (state.expires_at && is_valid(*state.expires_at, now)) return {WakeOutcome::kReturnCached};
  const BillingAge billing = billing_age(state.billing_recorded_at, now);
  if (billing == BillingAge::kFresh) return {WakeOutcome::kBillingFailure};
  const bool spent = billing == BillingAge::kSpent;
  if (state.last == LastFailure::kReplayable) return {WakeOutcome::kLastFailure, spent};
  return {state.expires_at ? WakeOutcome::kTokenExpired : WakeOutcome::kNotAuthenticated, spent};
}

CachedOutcome decide_valid_cached(std::optional<std::uint64_t> expires_at,
                                  std::uint64_t now) noexcept {
  if (!expires_at) return CachedOutcome::kNotAuthenticated;
  return is_valid(*expires_at, now) ? CachedOutcome::kReturnCached : CachedOutcome::kTokenExpired;
}

}  // namespace trelvo::auth
