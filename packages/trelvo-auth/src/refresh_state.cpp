#include "refresh_state.hpp"

#include <utility>

namespace trelvo::auth {

bool is_billing_failure(const AuthError& error) {
  return error.kind() == AuthErrorKind::UsageLimitExceeded ||
         error.kind() == AuthErrorKind::OrgNotProvisioned;
}

std::optional<AuthError> RefreshState::fresh_billing_failure(std::uint64_t now) {
  const std::optional<std::uint64_t> recorded_at =
      billing ? std::optional(billing->recorded_at) : std::nullopt;
  switch (billing_age(recorded_at, now)) {
    case BillingAge::kNone:
      return std::nullopt;
    case BillingAge::kSpent:
      billing.reset();
      return std::nullopt;
    case BillingAge::kFresh:
      break;
  }
  return AuthError::from_code(billing->code, billing->message);
}

void RefreshState::record_failure(const AuthError& error, std::uint64_t now) {
  if (is_billing_failure(error)) {
    billing = BillingFailure{std::string(error.code()), error.message(), now};
  }
  last = RecordedFailure{std::string(error.code()), error.message()};
}

std::optional<AuthError> RefreshState::last_failure() const {
  if (!last) return std::nullopt;
  return AuthError::from_code(last->code, last->message);
}

std::optional<DecodedToken> RefreshState::cached_decoded() const {
  if (!token) return std::nullopt;
  return DecodedToken::decode(token->access_token.clone());
}

Result<DecodedToken> RefreshState::valid_cached(std::uint64_t now) const {
  switch (decide_valid_cached(token ? std::optional(token->expires_at) : std::nullopt, now)) {
    case CachedOutcome::kReturnCached:
      return std::move(*cached_decoded());
    case CachedOutcome::kNotAuthenticated:
      return unexpected(AuthError::not_authenticated());
    case CachedOutcome::kTokenExpired:
      break;
  }
  return unexpected(AuthError::token_expired());
}

RefreshSnapshot RefreshState::snapshot(bool in_flight, bool store_asked,
                                       bool failed_while_queued) const {
  LastFailure last_kind = LastFailure::kNone;
  if (last) {
    last_kind = last->code == AuthError::token_expired().code() ? LastFailure::kTokenExpired
                                                                : LastFailure::kReplayable;
  }
  return RefreshSnapshot{
      .expires_at = token ? std::optional(token->expires_at) : std::nullopt,
      .in_flight = in_flight,
      .billing_recorded_at = billing ? std::optional(billing->recorded_at) : std::nullopt,
      .last = last_kind,
      .store_asked = store_asked,
      .failed_while_queued = failed_while_queued,
  };
}

}  // namespace trelvo::auth
