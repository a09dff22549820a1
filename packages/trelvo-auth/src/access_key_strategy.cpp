#include "access_key_strategy.hpp"

#include <utility>

#include "clock.hpp"
#include "http/curl_transport.hpp"
#include "service_address.hpp"

namespace trelvo::auth {

Result<AccessKeyStrategy> AccessKeyStrategy::create(AccessKeyStrategyConfig config,
                                                    const boost::asio::any_io_executor& executor) {
  auto base_url = choose_base_url(std::move(config.base_url), config.workspace_orn.region);
  if (!base_url) return unexpected(std::move(base_url).error());
  std::shared_ptr<HttpTransport> transport =
      resolve_transport(std::move(config.transport), executor);
  auto engine = std::make_unique<Engine>(
      AccessKeyRefresher(std::move(config.access_key), std::move(*base_url),
                         std::move(config.audience), std::move(transport)),
      NoopTokenStore{}, default_clock());
  return AccessKeyStrategy(std::move(engine), std::move(config.workspace_orn.workspace_id));
}

boost::asio::awaitable<Result<DecodedToken>> AccessKeyStrategy::get_token() {
  Result<DecodedToken> token = co_await engine_->get_token();
  if (!token) co_return token;
  co_return std::move(*token).check_workspace(workspace_);
}

}  // namespace trelvo::auth
