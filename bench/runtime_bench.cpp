// The task runtime's hot paths: a spawn answered on another thread (the add-on's shape, with
// the JavaScript thread spawning), a spawn joined from inside the runtime, and the async mutex
// with and without contention.
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/task_runtime.hpp"

namespace {

using boost::asio::awaitable;
using trelvo::auth::AsyncMutex;
using trelvo::auth::JoinHandle;
using trelvo::auth::TaskOutcome;
using trelvo::auth::TaskRuntime;

// Counts down to zero and lets one outside thread wait for it.
class Countdown {
 public:
  explicit Countdown(std::int64_t n) : left_(n) {}
  void arrive() {
    if (left_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
      std::lock_guard lock(mu_);
      done_ = true;
      cv_.notify_one();
    }
  }
  void wait() {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return done_; });
  }

 private:
  std::atomic<std::int64_t> left_;
  std::mutex mu_;
  std::condition_variable cv_;
  bool done_ = false;
};

template <class T>
void run_and_wait(TaskRuntime& runtime, awaitable<T> task) {
  Countdown done(1);
  runtime.spawn(std::move(task), [&done](TaskOutcome<T>&&) { done.arrive(); });
  done.wait();
}

awaitable<int> tiny() { co_return 1; }

// One spawn from outside the runtime and the wait for its exit: latency of a single call.
void BM_SpawnFromOutsideRoundTrip(benchmark::State& state) {
  TaskRuntime runtime;
  for (auto _ : state) run_and_wait(runtime, tiny());
}
BENCHMARK(BM_SpawnFromOutsideRoundTrip)->UseRealTime();

// A burst of tiny tasks spawned from one outside thread, each exit reported on a worker: the
// throughput of many concurrent calls.
void BM_SpawnBurstFromOutside(benchmark::State& state) {
  TaskRuntime runtime;
  const std::int64_t n = state.range(0);
  for (auto _ : state) {
    Countdown done(n);
    for (std::int64_t i = 0; i < n; ++i) {
      runtime.spawn(tiny(), [&done](TaskOutcome<int>&&) { done.arrive(); });
    }
    done.wait();
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_SpawnBurstFromOutside)->Arg(10000)->UseRealTime();

// Inside the runtime: spawn a child and co_await its handle, as a watcher does.
void BM_SpawnJoinInsideRuntime(benchmark::State& state) {
  TaskRuntime runtime;
  constexpr int kPerIteration = 1000;
  for (auto _ : state) {
    run_and_wait(runtime, [](TaskRuntime& rt) -> awaitable<void> {
      for (int i = 0; i < kPerIteration; ++i) {
        auto outcome = co_await rt.spawn(tiny()).join();
        benchmark::DoNotOptimize(outcome);
      }
    }(runtime));
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_SpawnJoinInsideRuntime)->UseRealTime();

void BM_AsyncMutexUncontended(benchmark::State& state) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 1});
  AsyncMutex mutex;
  constexpr int kPerIteration = 10000;
  for (auto _ : state) {
    run_and_wait(runtime, [](AsyncMutex& m) -> awaitable<void> {
      for (int i = 0; i < kPerIteration; ++i) {
        auto guard = co_await m.lock();
        benchmark::DoNotOptimize(guard);
      }
    }(mutex));
  }
  state.SetItemsProcessed(state.iterations() * kPerIteration);
}
BENCHMARK(BM_AsyncMutexUncontended)->UseRealTime();

// range(0) tasks spread over every worker, each taking the lock repeatedly.
void BM_AsyncMutexContended(benchmark::State& state) {
  TaskRuntime runtime;
  AsyncMutex mutex;
  const std::int64_t tasks = state.range(0);
  constexpr int kPerTask = 200;
  std::int64_t counter = 0;
  for (auto _ : state) {
    Countdown done(tasks);
    for (std::int64_t t = 0; t < tasks; ++t) {
      runtime.spawn(
          [](AsyncMutex& m, std::int64_t& c) -> awaitable<void> {
            for (int i = 0; i < kPerTask; ++i) {
              auto guard = co_await m.lock();
              ++c;
            }
          }(mutex, counter),
          [&done](TaskOutcome<void>&&) { done.arrive(); });
    }
    done.wait();
  }
  benchmark::DoNotOptimize(counter);
  state.SetItemsProcessed(state.iterations() * tasks * kPerTask);
}
BENCHMARK(BM_AsyncMutexContended)->Arg(2)->Arg(64)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
