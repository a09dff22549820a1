// The auto-refresh engine's own cost: get_token answered from the cache (a fresh token) on
// one thread and on eight threads sharing one engine, and a whole refresh of the access-key
// strategy with the network replaced by an immediate answer. The add-on's overhead is what
// its measurements add to these.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access_key_strategy.hpp"
#include "auto_refresh.hpp"
#include "clock.hpp"
#include "runtime/timer.hpp"
#include "shared_token_store.hpp"
#include "strategy_context.hpp"
#include "support/jwt.hpp"
#include "transport.hpp"

namespace {

using trelvo::auth::AccessKeyStrategy;
using trelvo::auth::AccessKeyStrategyConfig;
using trelvo::auth::AutoRefresh;
using trelvo::auth::HttpRequest;
using trelvo::auth::HttpResponse;
using trelvo::auth::HttpTransport;
using trelvo::auth::NoopTokenStore;
using trelvo::auth::Orn;
using trelvo::auth::Result;
using trelvo::auth::SecretBytes;
using trelvo::auth::SecretString;
using trelvo::auth::StrategyContext;
using trelvo::auth::Token;
using trelvo::auth::TransportResult;

constexpr std::uint64_t kFarFuture = 4'000'000'000;

// Never called: every benchmarked call is answered from the cache.
struct UnusedRefresher {
  struct Credential {};
  std::optional<Credential> take_credential(std::optional<Token>&) { return Credential{}; }
  void restore_credential(Token&, Credential) {}
  boost::asio::awaitable<Result<Token>> refresh(const Credential&) {
    co_return Token::bearer(SecretString(std::string_view("unused")), kFarFuture);
  }
};

using CachedEngine = AutoRefresh<UnusedRefresher, NoopTokenStore>;

CachedEngine& shared_engine() {
  static CachedEngine engine(
      UnusedRefresher{}, NoopTokenStore{}, trelvo::auth::default_clock(),
      Token::bearer(SecretString(std::string_view(trelvo::auth::testing::TestClaims{}.jwt())),
                    kFarFuture));
  return engine;
}

// Runs the benchmark loop inside a coroutine on this thread's own io_context, so each
// iteration is one awaited get_token and nothing else.
template <class GetToken>
void run_loop(benchmark::State& state, GetToken get_token) {
  boost::asio::io_context context(1);
  boost::asio::co_spawn(
      context,
      [&]() -> boost::asio::awaitable<void> {
        for (auto _ : state) {
          auto token = co_await get_token();
          if (!token) state.SkipWithError("get_token failed");
          benchmark::DoNotOptimize(token);
        }
      },
      boost::asio::detached);
  context.run();
}

// Shared by every thread of the multi-threaded run: they contend for one engine's lock.
void BM_CachedGetToken(benchmark::State& state) {
  CachedEngine& engine = shared_engine();
  run_loop(state, [&] { return engine.get_token(); });
}
BENCHMARK(BM_CachedGetToken)->Threads(1)->Threads(8)->UseRealTime();

// Hands out a token that has already expired, so every get_token refreshes (and saves).
struct ExpiredRefresher {
  struct Credential {};
  std::optional<Credential> take_credential(std::optional<Token>&) { return Credential{}; }
  void restore_credential(Token&, Credential) {}
  boost::asio::awaitable<Result<Token>> refresh(const Credential&) {
    co_return Token::bearer(SecretString(std::string_view(jwt_)), 1);
  }
  std::string jwt_ = trelvo::auth::testing::TestClaims{}.jwt();
};

// A refresh with no token store: the compile-time NoopTokenStore against a SharedTokenStore
// without a backend (a null test instead of a virtual call).
template <class Store>
void BM_RefreshWithoutStore(benchmark::State& state) {
  AutoRefresh<ExpiredRefresher, Store> engine(ExpiredRefresher{}, Store{},
                                              trelvo::auth::default_clock());
  run_loop(state, [&] { return engine.get_token(); });
}
BENCHMARK_TEMPLATE(BM_RefreshWithoutStore, NoopTokenStore);
BENCHMARK_TEMPLATE(BM_RefreshWithoutStore, trelvo::auth::SharedTokenStore);

// Answers every request at once with an authorise answer whose token has already expired, so
// every get_token refreshes.
class ImmediateTransport final : public HttpTransport {
 public:
  ImmediateTransport()
      : body_(R"({"accessToken":")" + trelvo::auth::testing::TestClaims{}.jwt() +
              R"(","expiry":1})") {}
  boost::asio::awaitable<TransportResult> send(HttpRequest request) override {
    benchmark::DoNotOptimize(request);
    HttpResponse response;
    response.status = 200;
    response.body = SecretBytes::from_text(body_);
    co_return response;
  }

 private:
  std::string body_;
};

void BM_AccessKeyRefreshWithoutNetwork(benchmark::State& state) {
  boost::asio::io_context unused;
  auto orn = Orn::parse("orn:eu-west-1.aws:" + std::string(trelvo::auth::testing::kTestWorkspace));
  auto strategy = AccessKeyStrategy::create(
      AccessKeyStrategyConfig{
          .access_key = SecretString(std::string_view("OMAKkey-id.the-secret-part")),
          .workspace_orn = std::move(*orn),
          .audience = std::nullopt,
          .base_url = std::nullopt,
      },
      StrategyContext{.io = unused.get_executor(),
                      .blocking = unused.get_executor(),
                      .clock = trelvo::auth::default_clock(),
                      .timer = trelvo::auth::default_timer(),
                      .transport = std::make_shared<ImmediateTransport>()});
  if (!strategy) {
    state.SkipWithError("strategy not built");
    return;
  }
  run_loop(state, [&] { return strategy->get_token(); });
}
BENCHMARK(BM_AccessKeyRefreshWithoutNetwork);

}  // namespace

BENCHMARK_MAIN();
