// AutoRefresh: the auto-refresh engine at the heart of every strategy.
//
// It caches one Token, hands out its decoded form while the token is comfortably valid and
// obtains a new one through the strategy's Refresher when it is not. Concurrent get_token
// calls share one refresh; a refresh whose cached token is still valid runs without the state
// lock, so other callers keep getting that token meanwhile; callers queued behind a refresh
// that holds the lock and fails get its failure instead of each trying again; billing failures
// of the token service are replayed for a minute instead of being retried; and a refresh
// abandoned while suspended (its coroutine destroyed) clears the in-flight flag and wakes the
// waiters through its RefreshGuard, so nobody is left stuck. What to do at each step is decided by
// the pure functions of refresh_policy.hpp; this class locks, awaits and records.
//
// Each strategy object owns one engine. get_token may be awaited by any number of tasks on any
// runtime threads at once; the engine must outlive every call. It knows nothing of HTTP, files
// or JavaScript: the Refresher talks to the token service, the TokenStore keeps the token
// elsewhere (NoopTokenStore: nowhere).
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "clock.hpp"
#include "decoded_token.hpp"
#include "error.hpp"
#include "refresh_policy.hpp"
#include "refresh_state.hpp"
#include "result.hpp"
#include "runtime/async_mutex.hpp"
#include "runtime/notifier.hpp"
#include "token.hpp"

namespace trelvo::auth {

// Obtains new tokens. take_credential and restore_credential run under the engine's state
// lock; refresh is awaited by the one caller that owns the refresh in flight, with the
// credential borrowed (the engine keeps it to put it back after a failure).
template <class R>
concept Refresher = requires(R& refresher, std::optional<Token>& slot, Token& token,
                             typename R::Credential credential) {
  { refresher.take_credential(slot) } -> std::same_as<std::optional<typename R::Credential>>;
  refresher.restore_credential(token, std::move(credential));
  {
    refresher.refresh(std::as_const(credential))
    } -> std::same_as<boost::asio::awaitable<Result<Token>>>;
};

// Keeps the token outside the engine. load may run for several callers at once (first calls on
// an empty engine); save runs for the refresh in flight only. Neither reports a failure: a load
// that goes wrong yields no token, a failed save is ignored.
template <class S>
concept TokenStore = requires(S& store, const Token& token) {
  { store.load() } -> std::same_as<boost::asio::awaitable<std::optional<Token>>>;
  { store.save(token) } -> std::same_as<boost::asio::awaitable<void>>;
};

struct NoopTokenStore {
  boost::asio::awaitable<std::optional<Token>> load() { co_return std::nullopt; }
  boost::asio::awaitable<void> save(const Token&) { co_return; }
};

// Lives as long as one refresh operation. Released before complete() (the refresh coroutine
// was destroyed while suspended), it clears the in-flight flag, without the state lock, and
// wakes every waiter, who then re-evaluate the state.
class RefreshGuard {
 public:
  RefreshGuard(std::atomic<bool>& in_flight, Notifier& notifier) noexcept
      : in_flight_(in_flight), notifier_(notifier) {}
  RefreshGuard(const RefreshGuard&) = delete;
  RefreshGuard& operator=(const RefreshGuard&) = delete;
  ~RefreshGuard() {
    if (completed_) return;
    in_flight_.store(false);
    notifier_.notify_all();
  }

  void complete() noexcept { completed_ = true; }

 private:
  std::atomic<bool>& in_flight_;
  Notifier& notifier_;
  bool completed_ = false;
};

template <Refresher R, TokenStore S = NoopTokenStore>
class AutoRefresh {
 public:
  using Credential = typename R::Credential;

  // No failures recorded, no refresh in flight; `initial_token` is the cached token.
  AutoRefresh(R refresher, S store, std::shared_ptr<const Clock> clock,
              std::optional<Token> initial_token = std::nullopt)
      : refresher_(std::move(refresher)), store_(std::move(store)), clock_(std::move(clock)) {
    state_.token = std::move(initial_token);
  }
  AutoRefresh(const AutoRefresh&) = delete;
  AutoRefresh& operator=(const AutoRefresh&) = delete;

  boost::asio::awaitable<Result<DecodedToken>> get_token();

  // Snapshots for diagnostics and tests.
  bool refresh_in_flight() const noexcept { return in_flight_.load(); }
  std::size_t callers_queued_on_lock() noexcept { return mu_.waiter_count(); }
  std::size_t callers_waiting_for_refresh() noexcept { return notifier_.waiter_count(); }

 private:
  boost::asio::awaitable<Result<DecodedToken>> refresh_locked();
  boost::asio::awaitable<Result<DecodedToken>> refresh_expired(Credential credential);
  boost::asio::awaitable<Result<DecodedToken>> refresh_in_background(AsyncMutexGuard& guard,
                                                                     Credential credential);
  boost::asio::awaitable<Result<DecodedToken>> wait_for_refresh(AsyncMutexGuard& guard,
                                                                std::uint64_t now);
  boost::asio::awaitable<void> persist(const Token& token) { co_await store_.save(token); }
  DecodedToken accept_token(Token token);
  void end_failed_refresh(const AuthError& error, Credential credential);

  // take_credential and restore_credential under mu_; refresh only by the owner of in_flight_.
  R refresher_;
  S store_;
  const std::shared_ptr<const Clock> clock_;

  // The state lock, first come first served. Never held while waiting on notifier_ or while
  // the store loads; held across a refresh only by refresh_locked and refresh_expired.
  AsyncMutex mu_;
  // mu_ guards state_.
  RefreshState state_;
  // True exactly while one caller owns a refresh. Set only under mu_ (by the caller that starts
  // the refresh, which has just seen it false); cleared under mu_ when the refresh ends, or
  // without it by the RefreshGuard of an abandoned refresh. Plain loads and stores.
  std::atomic<bool> in_flight_{false};
  // Woken after a refresh that ran without mu_ ends, on success, failure or abandonment.
  Notifier notifier_;
  // How many refreshes holding mu_ (refresh_locked, refresh_expired) ended in a failure other
  // than a billing failure. Incremented under mu_; read by get_token once before it queues on
  // mu_ and again under it.
  std::atomic<std::uint64_t> locked_failures_{0};
};

template <Refresher R, TokenStore S>
boost::asio::awaitable<Result<DecodedToken>> AutoRefresh<R, S>::get_token() {
  // Read before queuing: a change seen under the lock is a locked refresh that failed while
  // this caller waited for it.
  const std::uint64_t failures_before = locked_failures_.load();
  AsyncMutexGuard guard = co_await mu_.lock();  // released on every path by its destructor
  bool store_asked = false;
  for (;;) {
    const std::uint64_t now = clock_->now();
    const bool failed_while_queued = locked_failures_.load() != failures_before;
    const GetTokenDecision decision =
        decide_get_token(state_.snapshot(in_flight_.load(), store_asked, failed_while_queued), now);
    if (decision.clear_billing) state_.billing.reset();
    switch (decision.action) {
      case GetTokenAction::kReturnBillingFailure:
        co_return unexpected(*state_.fresh_billing_failure(now));
      case GetTokenAction::kReturnLastFailure:
        co_return unexpected(*state_.last_failure());
      case GetTokenAction::kLoadFromStore: {
        guard.unlock();
        std::optional<Token> loaded = co_await store_.load();
        guard = co_await mu_.lock();
        // Another caller may have cached a token meanwhile; then the loaded one is dropped.
        if (!state_.token) state_.token = std::move(loaded);
        store_asked = true;
        continue;  // decide again with a new reading of the clock
      }
      case GetTokenAction::kRefreshLocked:
        co_return co_await refresh_locked();
      case GetTokenAction::kReturnCached: {
        // The hot path: decode a copy after unlocking, so callers hold the lock only briefly.
        SecretString copy = state_.token->access_token.clone();
        guard.unlock();
        co_return DecodedToken::decode(std::move(copy));
      }
      case GetTokenAction::kWaitForRefresh:
        co_return co_await wait_for_refresh(guard, now);
      case GetTokenAction::kRefreshInBackground:
      case GetTokenAction::kRefreshExpired: {
        std::optional<Credential> credential = refresher_.take_credential(state_.token);
        if (!credential) co_return state_.valid_cached(now);
        in_flight_.store(true);
        if (decision.action == GetTokenAction::kRefreshInBackground) {
          co_return co_await refresh_in_background(guard, std::move(*credential));
        }
        co_return co_await refresh_expired(std::move(*credential));
      }
    }
  }
}

template <Refresher R, TokenStore S>
boost::asio::awaitable<Result<DecodedToken>> AutoRefresh<R, S>::refresh_locked() {
  std::optional<Credential> credential = refresher_.take_credential(state_.token);
  if (!credential) co_return unexpected(AuthError::not_authenticated());
  in_flight_.store(true);
  // From here on it is the refresh of an expired token with nothing cached: the same steps,
  // the lock held throughout (a failure has no cached token to put the credential back into).
  co_return co_await refresh_expired(std::move(*credential));
}

template <Refresher R, TokenStore S>
boost::asio::awaitable<Result<DecodedToken>> AutoRefresh<R, S>::refresh_expired(
    Credential credential) {
  RefreshGuard refresh_guard(in_flight_, notifier_);
  Result<Token> refreshed = co_await refresher_.refresh(std::as_const(credential));
  if (refreshed) {
    co_await persist(*refreshed);
    DecodedToken decoded = accept_token(std::move(*refreshed));
    refresh_guard.complete();
    co_return std::move(decoded);
  }
  refresh_guard.complete();
  if (!is_billing_failure(refreshed.error())) locked_failures_.fetch_add(1);
  end_failed_refresh(refreshed.error(), std::move(credential));
  co_return unexpected(std::move(refreshed).error());
}

template <Refresher R, TokenStore S>
boost::asio::awaitable<Result<DecodedToken>> AutoRefresh<R, S>::refresh_in_background(
    AsyncMutexGuard& guard, Credential credential) {
  std::optional<DecodedToken> current = state_.cached_decoded();
  RefreshGuard refresh_guard(in_flight_, notifier_);
  guard.unlock();
  Result<Token> refreshed = co_await refresher_.refresh(std::as_const(credential));
  if (refreshed) co_await persist(*refreshed);
  guard = co_await mu_.lock();
  const bool store_error = !refreshed && refreshed.error().kind() == AuthErrorKind::StoreError;
  if (refreshed) {
    accept_token(std::move(*refreshed));  // this caller gets the token it started from
  } else {
    end_failed_refresh(refreshed.error(), std::move(credential));
  }
  refresh_guard.complete();
  guard.unlock();
  notifier_.notify_all();
  if (store_error) co_return unexpected(std::move(refreshed).error());
  co_return std::move(*current);
}

template <Refresher R, TokenStore S>
boost::asio::awaitable<Result<DecodedToken>> AutoRefresh<R, S>::wait_for_refresh(
    AsyncMutexGuard& guard, std::uint64_t now) {
  if (decide_before_wait(state_.snapshot(true, true), now) == WaitAction::kReturnCached) {
    co_return std::move(*state_.cached_decoded());
  }
  // Register before unlocking, so that the wake-up of a refresh ending after the unlock is not
  // missed. An abandoned refresh clears in_flight_ and wakes without the lock, possibly between
  // the caller's test of in_flight_ and this registration; such a wake-up came before the
  // ticket, so the flag is tested again after registering and the wait skipped once it is clear.
  Notifier::Ticket ticket = notifier_.register_waiter();
  const bool still_in_flight = in_flight_.load();
  guard.unlock();
  if (still_in_flight) co_await ticket.wait();

  const std::uint64_t now2 = clock_->now();
  guard = co_await mu_.lock();
  const WakeDecision decision = decide_after_wake(state_.snapshot(in_flight_.load(), true), now2);
  if (decision.clear_billing) state_.billing.reset();
  switch (decision.outcome) {
    case WakeOutcome::kReturnCached:
      co_return std::move(*state_.cached_decoded());
    case WakeOutcome::kBillingFailure:
      co_return unexpected(*state_.fresh_billing_failure(now2));
    case WakeOutcome::kLastFailure:
      co_return unexpected(*state_.last_failure());
    case WakeOutcome::kNotAuthenticated:
      co_return unexpected(AuthError::not_authenticated());
    case WakeOutcome::kTokenExpired:
      break;
  }
  co_return unexpected(AuthError::token_expired());
}

template <Refresher R, TokenStore S>
DecodedToken AutoRefresh<R, S>::accept_token(Token token) {
  DecodedToken decoded = DecodedToken::decode(token.access_token.clone());
  state_.token = std::move(token);  // the token replaced is wiped
  state_.billing.reset();
  state_.last.reset();
  in_flight_.store(false);
  return decoded;
}

// Under mu_. After a StoreError the credential is not put back: it is wiped with `credential`.
template <Refresher R, TokenStore S>
void AutoRefresh<R, S>::end_failed_refresh(const AuthError& error, Credential credential) {
  if (error.kind() != AuthErrorKind::StoreError && state_.token) {
    refresher_.restore_credential(*state_.token, std::move(credential));
  }
  in_flight_.store(false);
  state_.record_failure(error, clock_->now());
}

}  // namespace trelvo::auth
