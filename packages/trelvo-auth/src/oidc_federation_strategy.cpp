/*
 * Builds the strategy in stages and then filters what its engine returns. The create functions
 * parse the caller's texts into a config and pass it to from_config, which joins address, source,
 * transport, clock and store in one engine; the first step that fails ends the chain with its
 * error. Afterwards both token methods ask that engine and compare its token with the stored
 * workspace before handing it out.
 */
#include "oidc_federation_strategy.hpp"

#include <utility>

#include "http/curl_transport.hpp"
#include "service_address.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {

Result<OidcFederationConfig> OidcFederationConfig::with_base_url(
    std::optional<std::string_view> endpoint) && {
  if (endpoint && !endpoint->empty()) {
    auto url = Url::parse(*endpoint);
    if (!url) return unexpected(AuthError::invalid_url(url_error_text(url.error())));
    base_url = std::move(*url);
  }
  // Inside an && method *this is still an lvalue, so the explicit move is what lets the result
  // take over the config instead of copying it.
  return std::move(*this);
}

Result<OidcFederationStrategy> OidcFederationStrategy::create(
    std::string_view workspace_orn, std::shared_ptr<IdentityTokenSource> get_jwt,
    std::optional<std::string_view> endpoint, const StrategyContext& context) {
  return create_with_store(workspace_orn, std::move(get_jwt), SharedTokenStore(), endpoint,
                           context);
}

Result<OidcFederationStrategy> OidcFederationStrategy::create_with_store(
    std::string_view workspace_orn, std::shared_ptr<IdentityTokenSource> get_jwt,
    SharedTokenStore store, std::optional<std::string_view> endpoint,
    const StrategyContext& context) {
  auto orn = Orn::parse(workspace_orn);
  if (!orn) return unexpected(AuthError::invalid_orn(std::move(orn).error()));
  auto config =
      OidcFederationConfig{
          .workspace_orn = std::move(*orn), .get_jwt = std::move(get_jwt), .base_url = std::nullopt}
          .with_base_url(endpoint);
  if (!config) return unexpected(std::move(config).error());
  return from_config(std::move(*config), std::move(store), context);
}

Result<OidcFederationStrategy> OidcFederationStrategy::from_config(OidcFederationConfig config,
                                                                   SharedTokenStore store,
                                                                   const StrategyContext& context) {
  // Moves one member and reads another, so the region is still intact here. The source is moved
  // out further down, after which the config is no longer complete.
  auto base_url = choose_base_url(std::move(config.base_url), config.workspace_orn.region);
  if (!base_url) return unexpected(std::move(base_url).error());
  std::shared_ptr<HttpTransport> transport = resolve_transport(context.transport, context.io);
  std::shared_ptr<const Clock> clock = context.clock_or_default();
  // Needed twice: the refresher gets a copy to name in its request, and this local is then moved
  // into the strategy for the token check. The two must agree, or tokens obtained for one
  // workspace would be checked against another.
  WorkspaceId workspace = config.workspace_orn.workspace_id;
  auto engine =
      std::make_unique<Engine>(OidcRefresher(std::move(*base_url), std::move(config.get_jwt),
                                             std::move(transport), workspace),
                               std::move(store), std::move(clock));
  return OidcFederationStrategy(std::move(engine), std::move(workspace));
}

boost::asio::awaitable<Result<DecodedToken>> OidcFederationStrategy::get_token() {
  Result<DecodedToken> token = co_await engine_->get_token();
  // An engine failure passes through unchanged. The check below runs on every successful call, so
  // a token from the cache is compared as well.
  if (!token) co_return token;
  co_return std::move(*token).check_workspace(workspace_);
}

std::shared_ptr<const DecodedToken> OidcFederationStrategy::fresh_cached_token() const {
  // The same pointer is tested and returned, so the token checked is the token handed out, and the
  // caller's share keeps it alive even if the engine drops its own.
  std::shared_ptr<const DecodedToken> cached = engine_->fresh_cached();
  if (!cached || !cached->names_workspace(workspace_)) return nullptr;
  return cached;
}

}  // namespace trelvo::auth
