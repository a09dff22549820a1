// Parse and serialise the base addresses the strategies build, and the endpoint join they do
// for every request.
#include <benchmark/benchmark.h>

#include <string>

#include "url/url.hpp"

namespace {

using trelvo::auth::Url;

// Parses anew on each pass and touches the serialised text, so neither step can be dropped. The
// text must be a valid address, as the result is dereferenced directly.
void parse_and_serialise(benchmark::State& state, const char* text) {
  for (auto _ : state) {
    auto url = Url::parse(text);
    benchmark::DoNotOptimize(url->href().data());
  }
}

void BM_ParseRegionAddress(benchmark::State& state) {
  parse_and_serialise(state, "https://eu-west-1.aws.auth.trelvo.dev/");
}
BENCHMARK(BM_ParseRegionAddress);

void BM_ParseLoopbackOverride(benchmark::State& state) {
  parse_and_serialise(state, "http://127.0.0.1:8443/ots");
}
BENCHMARK(BM_ParseLoopbackOverride);

void BM_ParseInternationalHost(benchmark::State& state) {
  // The ü makes this the one benchmarked host outside ASCII.
  parse_and_serialise(state, "https://bücher.example/ots/");
}
BENCHMARK(BM_ParseInternationalHost);

void BM_JoinEndpoint(benchmark::State& state) {
  // Parsed once outside the loop, so only the join and the serialising are timed.
  const Url base = *Url::parse("https://eu-west-1.aws.auth.trelvo.dev/");
  for (auto _ : state) {
    auto url = base.join("api/authorise");
    benchmark::DoNotOptimize(url->href().data());
  }
}
BENCHMARK(BM_JoinEndpoint);

void BM_SetTrailingSlash(benchmark::State& state) {
  const Url base = *Url::parse("http://127.0.0.1:8443/ots");
  for (auto _ : state) {
    // Each pass starts from a fresh copy, turning /ots into /ots/; reusing one object would add
    // another slash every time. The copy is part of the measured cost.
    Url url = base;
    url.set_path(std::string(url.path()) + "/");
    benchmark::DoNotOptimize(url.href().data());
  }
}
BENCHMARK(BM_SetTrailingSlash);

}  // namespace

BENCHMARK_MAIN();
