// The access-key strategy over the shipped HTTPS transport against nginx on loopback.
#include <gmock/gmock.h>

#include <memory>
#include <optional>
#include <string>

#include "access_key_strategy.hpp"
#include "clock.hpp"
#include "http/curl_transport.hpp"
#include "runtime/timer.hpp"
#include "strategy_context.hpp"
#include "support/io_threads.hpp"
#include "support/jwt.hpp"
#include "support/loopback_servers.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using testing::IoThreads;
using testing::IsOk;
using testing::TlsServer;

// nginx answers every POST below /text with a plain-text page: a 2xx answer that is not an
// authorise record, which proves the whole way there and back through TLS.
TEST(AccessKeyStrategyIntegration, PostsToTheTokenServiceOverHttps) {
  std::string why;
  auto server = TlsServer::start(why);
  ASSERT_TRUE(server) << why;
  testing::ScopedEnvVar no_proxy("https_proxy", std::nullopt);
  IoThreads io;
  HttpClientSettings settings;
  settings.ca_file = server->ca().ca_cert.string();
  auto orn = Orn::parse("orn:eu-west-1.aws:" + std::string(testing::kTestWorkspace));
  ASSERT_TRUE(orn);
  auto strategy = AccessKeyStrategy::create(
      AccessKeyStrategyConfig{
          .access_key = SecretString(std::string_view("OMAKkey.secret")),
          .workspace_orn = std::move(*orn),
          .audience = std::nullopt,
          .base_url = *Url::parse(server->url("/text")),  // the slash is added
      },
      StrategyContext{
          .io = io.executor(),
          .blocking = io.executor(),
          .clock = default_clock(),
          .timer = default_timer(),
          .transport = std::make_shared<HttpsTransport>(build_http_client(io.executor(), settings)),
      });
  ASSERT_THAT(strategy, IsOk());
  // Wrapped in an optional: the runner needs a default-constructible value.
  auto got = io.run([&]() -> boost::asio::awaitable<std::optional<Result<DecodedToken>>> {
    co_return co_await strategy->get_token();
  }());
  ASSERT_TRUE(got && *got);
  EXPECT_THAT(**got, HasError(AuthErrorKind::RequestError, HasSubstr("expected")));
}

}  // namespace
}  // namespace trelvo::auth
