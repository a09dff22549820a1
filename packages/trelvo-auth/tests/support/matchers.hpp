// Matchers that make failures of Result-returning calls readable.
//
//   EXPECT_THAT(result, IsOk());
//   EXPECT_THAT(result, HasError(AuthErrorKind::InvalidOrn, HasSubstr("orn:x")));
#pragma once

#include <gmock/gmock.h>

#include <string>

#include "error.hpp"

namespace trelvo::auth::testing {

MATCHER(IsOk, "is a success") {
  if (arg.has_value()) return true;
  if constexpr (requires { arg.error().debug(); }) {
    *result_listener << "which failed with " << arg.error().debug();
  }
  return false;
}

// An AuthError (or a failed Result<T>) of `kind` whose message matches `message_matcher`.
MATCHER_P2(HasError, kind, message_matcher,
           "fails with the given AuthError kind and a matching message") {
  const AuthError* error = nullptr;
  if constexpr (std::is_same_v<std::decay_t<decltype(arg)>, AuthError>) {
    error = &arg;
  } else {
    if (arg.has_value()) {
      *result_listener << "which succeeded";
      return false;
    }
    error = &arg.error();
  }
  if (error->kind() != kind) {
    *result_listener << "which is " << error->debug();
    return false;
  }
  return ::testing::ExplainMatchResult(message_matcher, error->message(), result_listener);
}

}  // namespace trelvo::auth::testing
