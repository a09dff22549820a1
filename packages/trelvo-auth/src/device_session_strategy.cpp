#include "device_session_strategy.hpp"

#include <utility>

#include "http/curl_transport.hpp"
#include "jwt_claims.hpp"
#include "service_address.hpp"
#include "token_store.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {
namespace {

// The configured transport, else the context's, else a new HTTPS transport on its executor.
std::shared_ptr<HttpTransport> transport_for(std::shared_ptr<HttpTransport> configured,
                                             const StrategyContext& context) {
  if (!configured) configured = context.transport;
  return resolve_transport(std::move(configured), context.io);
}

// The base address of a stored session: OM_OTS_HOST when set, else the issuer of its access
// token. The claims are decoded and the issuer parsed either way, so a broken session fails
// the same way with and without the override.
Result<Url> stored_session_base_url(const Token& stored) {
  auto override_url = ots_host_override();
  if (!override_url) return unexpected(std::move(override_url).error());
  auto claims = decode_jwt_claims(stored.access_token.reveal());
  if (!claims) return unexpected(std::move(claims).error());
  auto issuer = Url::parse(claims->iss);
  if (!issuer) return unexpected(AuthError::invalid_url(url_error_text(issuer.error())));
  if (*override_url) return std::move(**override_url);
  return std::move(*issuer);
}

}  // namespace

Result<DeviceSessionStrategy> DeviceSessionStrategy::from_profile(
    DeviceSessionStrategyConfig config, const StrategyContext& context) {
  std::shared_ptr<HttpTransport> transport = transport_for(std::move(config.transport), context);
  if (auto* dir = std::get_if<ProfileSource::ConfigDir>(&config.source.form)) {
    auto workspace = current_workspace_dir(dir->path);
    if (!workspace) return unexpected(AuthError::store_error(std::move(workspace).error()));
    return from_workspace_dir(*workspace, std::move(config.base_url), std::move(transport),
                              context);
  }
  if (auto* dir = std::get_if<ProfileSource::WorkspaceDir>(&config.source.form)) {
    return from_workspace_dir(dir->path, std::move(config.base_url), std::move(transport), context);
  }
  auto& given = std::get<ProfileSource::Token>(config.source.form);
  auto base_url = choose_base_url(std::move(config.base_url), given.region);
  if (!base_url) return unexpected(std::move(base_url).error());
  Token token = std::move(given.token);
  token.region = given.region.written_form();
  token.client_id = given.client_id;
  DeviceSessionRefresher refresher(std::nullopt, std::move(*base_url), std::move(given.client_id),
                                   *token.region, token.device_instance_id, std::move(transport),
                                   context.blocking);
  return DeviceSessionStrategy(std::make_unique<Engine>(
      std::move(refresher), NoopTokenStore{}, context.clock_or_default(), std::move(token)));
}

Result<DeviceSessionStrategy> DeviceSessionStrategy::from_workspace_dir(
    const std::filesystem::path& workspace_dir, std::optional<Url> base_url,
    std::shared_ptr<HttpTransport> transport, const StrategyContext& context) {
  auto stored = load_token_file(workspace_dir, kAuthFileName);
  if (!stored) return unexpected(AuthError::store_error(std::move(stored).error()));
  if (!stored->region || !stored->client_id) return unexpected(AuthError::not_authenticated());
  if (!base_url) {
    auto chosen = stored_session_base_url(*stored);
    if (!chosen) return unexpected(std::move(chosen).error());
    base_url = std::move(*chosen);
  }
  DeviceSessionRefresher refresher(
      workspace_dir, ensure_trailing_slash(std::move(*base_url)), *stored->client_id,
      *stored->region, stored->device_instance_id,
      transport ? std::move(transport) : transport_for(nullptr, context), context.blocking);
  return DeviceSessionStrategy(std::make_unique<Engine>(
      std::move(refresher), NoopTokenStore{}, context.clock_or_default(), std::move(*stored)));
}

}  // namespace trelvo::auth
