// OidcFederationStrategy: tokens for one workspace, obtained by exchanging an identity token
// that the caller's identity-token source supplies anew for every refresh.
//
// The auto-refresh engine over an OidcRefresher and a token store (none, or the caller's
// backend, such as the JavaScript load/save callbacks), plus the check that every token handed
// out belongs to the configured workspace. The add-on builds one on the JavaScript thread
// (OidcFederationStrategy.create and createWithStore) and keeps it at a fixed address while
// JavaScript holds it; get_token may then be awaited by any number of tasks on any runtime
// threads at once, and the engine makes sure that at most one of them asks the source. The
// strategy must outlive every call; dropping it drops the source and the store.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string_view>

#include "auto_refresh.hpp"
#include "decoded_token.hpp"
#include "identifiers.hpp"
#include "identity_token_source.hpp"
#include "oidc_refresher.hpp"
#include "result.hpp"
#include "shared_token_store.hpp"
#include "strategy_context.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// The builder: the parsed ORN and the source, then the optional explicit address.
struct OidcFederationConfig {
  Orn workspace_orn;  // its region chooses the default address; a trailing segment is unused
  std::shared_ptr<IdentityTokenSource> get_jwt;
  std::optional<Url> base_url;  // the token service, instead of OM_OTS_HOST or the region's

  // An endpoint that is absent or empty leaves base_url absent; any other text is parsed, as
  // it stands, as an absolute URL (InvalidUrl when it is not one).
  Result<OidcFederationConfig> with_base_url(std::optional<std::string_view> endpoint) &&;
};

class OidcFederationStrategy {
 public:
  using Engine = AutoRefresh<OidcRefresher, SharedTokenStore>;

  // OidcFederationStrategy::new, without a store. In this order: the ORN (InvalidOrn), the
  // endpoint (InvalidUrl), the base address: the endpoint, else OM_OTS_HOST (a malformed one
  // is InvalidUrl), else the region's address, which is built in any case (UnsupportedRegion),
  // with a trailing slash; then the context's transport, or a new HTTPS transport with its
  // I/O on context.io, and the context's clock (the default clock when it has none). Reads
  // the environment; builds nothing that sends.
  static Result<OidcFederationStrategy> create(std::string_view workspace_orn,
                                               std::shared_ptr<IdentityTokenSource> get_jwt,
                                               std::optional<std::string_view> endpoint,
                                               const StrategyContext& context);

  // OidcFederationStrategy::new_with_store: the same, with the engine over `store`.
  static Result<OidcFederationStrategy> create_with_store(
      std::string_view workspace_orn, std::shared_ptr<IdentityTokenSource> get_jwt,
      SharedTokenStore store, std::optional<std::string_view> endpoint,
      const StrategyContext& context);

  // From a finished builder: the base address, transport and clock steps of create.
  static Result<OidcFederationStrategy> from_config(OidcFederationConfig config,
                                                    SharedTokenStore store,
                                                    const StrategyContext& context);

  // The engine's token, passed through DecodedToken::check_workspace: InvalidToken when its
  // claims cannot be read, WorkspaceMismatch for another workspace. A rejected token stays
  // cached (and saved), so later calls fail the same way until it is refreshed.
  boost::asio::awaitable<Result<DecodedToken>> get_token();

  // What get_token would answer at once from the cache: the engine's fresh cached token when
  // it names this strategy's workspace; null otherwise (get_token then gives the answer, a
  // failure included). Any thread, no lock, no task.
  std::shared_ptr<const DecodedToken> fresh_cached_token() const;

  const WorkspaceId& workspace() const noexcept { return workspace_; }

 private:
  OidcFederationStrategy(std::unique_ptr<Engine> engine, WorkspaceId workspace)
      : engine_(std::move(engine)), workspace_(std::move(workspace)) {}

  // Behind a pointer: the engine's lock and notifier stay where they are when the strategy
  // moves (before any call).
  std::unique_ptr<Engine> engine_;
  WorkspaceId workspace_;
};

}  // namespace trelvo::auth
