// POST throughput of HttpsTransport against a loopback server: sequential, and 32 requests in
// flight at once. The server's address comes from TRELVO_BENCH_URL (run_transport_bench starts
// the server and sets it, and runs the same load through Node's fetch for comparison).
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <thread>
#include <vector>

#include "http/curl_transport.hpp"

namespace trelvo::auth {
namespace {

namespace asio = boost::asio;

// One sequential iteration is 100 posts; one concurrent iteration is 32 workers times 10 rounds,
// 320 posts. The success checks and the item counts both rest on these products.
constexpr int kSequentialBatch = 100;
constexpr int kConcurrency = 32;
constexpr int kConcurrentRounds = 10;
constexpr std::string_view kBody = R"({"accessKey":"bench-access-key-0123456789abcdef"})";

// Owns the I/O threads and the client for one benchmark run. It is built before the timed loop, so
// starting threads does not count.
struct Fixture {
  Fixture() : work(asio::make_work_guard(context)) {
    // The work guard already exists here; without it run() could return at once for lack of work
    // and the threads would end.
    for (int i = 0; i < 4; ++i) threads.emplace_back([this] { context.run(); });
    transport = std::make_shared<HttpsTransport>(build_http_client(context.get_executor()));
    // url stays empty both when the variable is unset and when its text does not parse, and the
    // benchmarks then skip.
    const char* url_text = std::getenv("TRELVO_BENCH_URL");
    if (url_text != nullptr) {
      if (auto parsed = Url::parse(url_text)) url.emplace(std::move(*parsed));
    }
  }
  ~Fixture() {
    // The guard must go before the joins: while it lives, run() does not return and join() would
    // wait forever.
    transport.reset();
    work.reset();
    for (auto& thread : threads) thread.join();
  }

  // Declared first because work is initialised from it, and so destroyed last.
  asio::io_context context;
  asio::executor_work_guard<asio::io_context::executor_type> work;
  std::vector<std::thread> threads;
  std::shared_ptr<HttpsTransport> transport;
  std::optional<Url> url;
};

// Yields 1 for a status of 200 and 0 for a transport error or any other status, so callers can sum
// the results to count successes.
asio::awaitable<int> one_post(HttpsTransport& transport, const Url& url) {
  auto result = co_await post_json(transport, url, SecretBytes::from_text(kBody));
  co_return result && result->status == 200 ? 1 : 0;
}

asio::awaitable<int> sequential(HttpsTransport& transport, const Url& url) {
  int ok = 0;
  for (int i = 0; i < kSequentialBatch; ++i) ok += co_await one_post(transport, url);
  co_return ok;
}

asio::awaitable<int> worker(HttpsTransport& transport, const Url& url) {
  int ok = 0;
  for (int i = 0; i < kConcurrentRounds; ++i) ok += co_await one_post(transport, url);
  co_return ok;
}

void BM_SequentialPost(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.url) return state.SkipWithError("TRELVO_BENCH_URL is not set");
  for (auto _ : state) {
    // get() blocks the benchmark's own thread while the fixture's four threads run the coroutine.
    auto ok = asio::co_spawn(fixture.context, sequential(*fixture.transport, *fixture.url),
                             asio::use_future)
                  .get();
    if (ok != kSequentialBatch) return state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * kSequentialBatch);
}

void BM_ConcurrentPost32(benchmark::State& state) {
  Fixture fixture;
  if (!fixture.url) return state.SkipWithError("TRELVO_BENCH_URL is not set");
  for (auto _ : state) {
    // All workers are started before any result is awaited; calling get() in the first loop would
    // run them one after another.
    std::vector<std::future<int>> workers;
    for (int i = 0; i < kConcurrency; ++i) {
      workers.push_back(asio::co_spawn(fixture.context, worker(*fixture.transport, *fixture.url),
                                       asio::use_future));
    }
    int ok = 0;
    for (auto& w : workers) ok += w.get();
    if (ok != kConcurrency * kConcurrentRounds) return state.SkipWithError("a request failed");
  }
  state.SetItemsProcessed(state.iterations() * kConcurrency * kConcurrentRounds);
}

// Wall-clock time is used because the measuring thread mostly sleeps in get(), so its CPU time
// would say little.
BENCHMARK(BM_SequentialPost)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConcurrentPost32)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace trelvo::auth

BENCHMARK_MAIN();
