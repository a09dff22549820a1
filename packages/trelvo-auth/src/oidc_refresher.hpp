// OidcRefresher: the auto-refresh engine's Refresher for the OIDC federation strategy. For
// every refresh it asks the identity-token source for a fresh identity token and exchanges it,
// together with the configured workspace, at the token service's api/authorise endpoint.
//
// Owned by the strategy's engine, which calls refresh for one refresh at a time, so the source
// is never asked twice at once for one strategy; the source and the transport are shared and
// may do their work on other threads. The refresher holds no mutable state and no secret of
// its own: the identity token lives only for the length of one refresh. The credential is
// empty: every refresh starts from a new identity token.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "error.hpp"
#include "identifiers.hpp"
#include "identity_token_source.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "token.hpp"
#include "transport.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

class OidcRefresher {
 public:
  struct Credential {};

  // `base_url`'s path ends in '/'; `get_jwt` and `transport` are never null.
  OidcRefresher(Url base_url, std::shared_ptr<IdentityTokenSource> get_jwt,
                std::shared_ptr<HttpTransport> transport, WorkspaceId workspace_id)
      : base_url_(std::move(base_url)),
        get_jwt_(std::move(get_jwt)),
        transport_(std::move(transport)),
        workspace_id_(std::move(workspace_id)) {}

  std::optional<Credential> take_credential(std::optional<Token>&) const { return Credential{}; }
  void restore_credential(Token&, Credential) const {}

  // The source first: its failure is returned unchanged and nothing is sent.
  boost::asio::awaitable<Result<Token>> refresh(const Credential&) const;

  // {"oidcToken":...,"workspaceId":...}, compact.
  static SecretString request_body(std::string_view identity_token, const WorkspaceId& workspace);

 private:
  Url base_url_;
  std::shared_ptr<IdentityTokenSource> get_jwt_;
  std::shared_ptr<HttpTransport> transport_;
  WorkspaceId workspace_id_;
};

}  // namespace trelvo::auth
