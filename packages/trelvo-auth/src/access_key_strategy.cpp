/*
 * Assembles the strategy and guards its tokens. The overload taking texts validates them and
 * delegates to the one taking a config, which picks address and transport and moves them with the
 * key into a refresher owned by the engine. get_token then asks that engine and compares the
 * workspace of what comes back.
 */
#include "access_key_strategy.hpp"

#include <utility>

#include "http/curl_transport.hpp"
#include "service_address.hpp"

namespace trelvo::auth {

Result<AccessKeyStrategy> AccessKeyStrategy::create(AccessKeyStrategyConfig config,
                                                    const StrategyContext& context) {
  // Reads the region while workspace_orn is still whole; its workspace_id is moved out only in the
  // last step.
  auto base_url = choose_base_url(std::move(config.base_url), config.workspace_orn.region);
  if (!base_url) return unexpected(std::move(base_url).error());
  std::shared_ptr<HttpTransport> transport = resolve_transport(context.transport, context.io);
  auto engine = std::make_unique<Engine>(
      AccessKeyRefresher(std::move(config.access_key), std::move(*base_url),
                         std::move(config.audience), std::move(transport)),
      NoopTokenStore{}, context.clock_or_default());
  return AccessKeyStrategy(std::move(engine), std::move(config.workspace_orn.workspace_id));
}

Result<AccessKeyStrategy> AccessKeyStrategy::create(std::string_view workspace_orn,
                                                    SecretString access_key,
                                                    const StrategyContext& context) {
  auto orn = Orn::parse(workspace_orn);
  if (!orn) return unexpected(AuthError::invalid_orn(std::move(orn).error()));
  // Parsing serves as a check here: the parsed parts are dropped and the unsplit key moves on into
  // the config.
  if (auto key = AccessKey::parse(access_key.reveal()); !key) {
    return unexpected(AuthError::invalid_access_key(std::move(key).error()));
  }
  return create(AccessKeyStrategyConfig{.access_key = std::move(access_key),
                                        .workspace_orn = std::move(*orn),
                                        .audience = std::nullopt,
                                        .base_url = std::nullopt},
                context);
}

boost::asio::awaitable<Result<DecodedToken>> AccessKeyStrategy::get_token() {
  Result<DecodedToken> token = co_await engine_->get_token();
  // An engine failure goes to the caller unchanged, since there is no token to check.
  if (!token) co_return token;
  co_return std::move(*token).check_workspace(workspace_);
}

}  // namespace trelvo::auth
