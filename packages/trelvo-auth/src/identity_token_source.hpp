// IdentityTokenSource: where a federated strategy gets the identity token that it trades for
// an access token.
//
// A small runtime-polymorphic interface held through std::shared_ptr<IdentityTokenSource>
// (the add-on's is backed by a JavaScript callback; tests use FakeIdentityTokenSource). The
// strategy's refresher awaits identity_token once per refresh, from the runtime thread of that
// refresh; an implementation must tolerate calls from different runtime threads over time and
// outlive every call it started.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth {

class IdentityTokenSource {
 public:
  virtual ~IdentityTokenSource() = default;

  // A fresh identity token for one refresh, or the AuthError that says why there is none.
  virtual boost::asio::awaitable<Result<SecretString>> identity_token() = 0;
};

}  // namespace trelvo::auth
