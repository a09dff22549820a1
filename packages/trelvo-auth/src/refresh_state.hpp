// RefreshState: what the auto-refresh engine remembers between calls (the cached token and
// the failures of earlier refreshes), and the operations on it that the engine's steps name.
//
// One RefreshState lives inside each AutoRefresh, behind its state lock; every member here is
// called with that lock held. Failures are kept as code and display message, never as error
// values, and are rebuilt with AuthError::from_code when they are handed out again. Tokens are
// secrets: a token replaced or dropped here is wiped by its buffers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "decoded_token.hpp"
#include "error.hpp"
#include "refresh_policy.hpp"
#include "result.hpp"
#include "token.hpp"

namespace trelvo::auth {

// A failure of the token service about the workspace's billing (UsageLimitExceeded or
// OrgNotProvisioned), replayed for kBillingReplaySeconds after recorded_at.
struct BillingFailure {
  std::string code;
  std::string message;
  std::uint64_t recorded_at = 0;  // Unix seconds, from the engine's clock
};

// The failure of the most recent refresh, whatever its kind.
struct RecordedFailure {
  std::string code;
  std::string message;
};

struct RefreshState {
  std::optional<Token> token;
  std::optional<BillingFailure> billing;
  std::optional<RecordedFailure> last;

  // The billing failure rebuilt while it is 0 to 59 seconds old at `now`; a spent one (or one
  // recorded after `now`: the clock moved back) is cleared and none is returned.
  std::optional<AuthError> fresh_billing_failure(std::uint64_t now);

  // Remembers `error` as the last failure and, for a billing failure, also as `billing` with
  // `now`. Another kind of failure leaves a recorded billing failure as it is.
  void record_failure(const AuthError& error, std::uint64_t now);

  // The last failure rebuilt from its code; it stays recorded.
  std::optional<AuthError> last_failure() const;

  // The cached token decoded (a copy: the cached token stays), or none.
  std::optional<DecodedToken> cached_decoded() const;

  // The cached token decoded while valid at `now`; else NotAuthenticated (nothing cached) or
  // TokenExpired.
  Result<DecodedToken> valid_cached(std::uint64_t now) const;

  // What the policy functions look at.
  RefreshSnapshot snapshot(bool in_flight, bool store_asked,
                           bool failed_while_queued = false) const;
};

// UsageLimitExceeded or OrgNotProvisioned: the failures replayed for kBillingReplaySeconds.
bool is_billing_failure(const AuthError& error);

}  // namespace trelvo::auth
