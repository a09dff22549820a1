/*
 * Checks how the coroutine runtime places tasks on worker shards, how it reports their ends, and
 * what shut-down does to tasks that are still waiting. Tasks report back through join handles,
 * completion callbacks or one-shot channels, and the main thread waits with run_on or eventually
 * before it reads the results. Coroutine lambdas take their data as parameters, because parameters
 * live in the coroutine frame while captures would stay in a closure object that may be gone by
 * the time the task resumes. A result of run_on has two layers to unwrap: its own, then the
 * outcome of the task.
 */
#include "runtime/task_runtime.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/notifier.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/spawn_blocking.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using boost::asio::awaitable;
using testing::DestructionMarker;
using testing::eventually;
using testing::run_on;

TEST(TaskRuntime, RunsOneWorkerPerRequestedThreadAndAtLeastOne) {
  TaskRuntime three(TaskRuntime::Options{.worker_threads = 3});
  EXPECT_EQ(three.worker_count(), 3u);
  TaskRuntime defaults;
  EXPECT_GE(defaults.worker_count(), 1u);
  // hardware_concurrency may return 0 when the count is unknown, hence the lower bound of 1.
  EXPECT_EQ(defaults.worker_count(), std::max(1u, std::thread::hardware_concurrency()));
}

TEST(TaskRuntime, JoinReportsValueExceptionTextOrNone) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2});
  auto value = runtime.spawn([]() -> awaitable<int> { co_return 41 + 1; }());
  auto with_text = runtime.spawn([]() -> awaitable<int> {
    throw std::runtime_error("refresh exploded");
    // Never reached, but it makes the lambda a coroutine. Without it the exception would be thrown
    // by the call itself, before spawn receives a task.
    co_return 0;
  }());
  auto with_c_string = runtime.spawn([]() -> awaitable<void> {
    throw "fixed text";
    co_return;
  }());
  auto without_text = runtime.spawn([]() -> awaitable<void> {
    throw 17;
    co_return;
  }());

  // Observed from another task, as the add-on's watcher does.
  auto watched = run_on(
      runtime,
      [](JoinHandle<int> a, JoinHandle<int> b, JoinHandle<void> c,
         JoinHandle<void> d) -> awaitable<std::vector<std::string>> {
        std::vector<std::string> seen;
        // The prefix tells a task that threw from one that was cancelled, so the expected strings
        // check the kind of failure as well as its text.
        auto describe = [](const TaskFailure& f) {
          return std::string(f.is_panicked() ? "panicked:" : "cancelled:") +
                 (f.message.empty() ? "<none>" : f.message);
        };
        auto ra = co_await a.join();
        seen.push_back(ra ? std::to_string(*ra) : describe(ra.error()));
        auto rb = co_await b.join();
        seen.push_back(rb ? std::to_string(*rb) : describe(rb.error()));
        auto rc = co_await c.join();
        seen.push_back(rc ? "ok" : describe(rc.error()));
        auto rd = co_await d.join();
        seen.push_back(rd ? "ok" : describe(rd.error()));
        co_return seen;
      }(std::move(value), std::move(with_text), std::move(with_c_string), std::move(without_text)));
  // The first test covers run_on's own result, the second the outcome of the watching task; the
  // four joined outcomes are inside the vector.
  ASSERT_TRUE(watched && *watched);
  EXPECT_THAT(**watched, ::testing::ElementsAre("42", "panicked:refresh exploded",
                                                "panicked:fixed text", "panicked:<none>"));
}

TEST(TaskRuntime, DroppedHandleLeavesTheTaskRunning) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2});
  auto [tx, rx] = OneShot<int>::create();
  {
    // The handle dies at the end of this block without being joined. The sender has moved into the
    // task, so the value 9 can come from nowhere else.
    auto detached = runtime.spawn([](OneShot<int>::Sender s) -> awaitable<void> {
      s.send(9);
      co_return;
    }(std::move(tx)));
  }
  auto got = run_on(runtime, [](OneShot<int>::Receiver r) -> awaitable<int> {
    auto v = co_await r.receive();
    // -1 stands for a receive that ended without a value, so such an end fails the comparison
    // below instead of dereferencing nothing.
    co_return v ? *v : -1;
  }(std::move(rx)));
  ASSERT_TRUE(got && *got);
  EXPECT_EQ(**got, 9);
}

TEST(TaskRuntime, SpawnFromAWorkerStaysOnItsShardAndOutsideSpawnsRotate) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 3});
  auto same = run_on(runtime, [](TaskRuntime& rt) -> awaitable<bool> {
    // On a worker, executor() has to return that worker's own executor, so work started from a
    // task stays on the same shard.
    auto mine = co_await boost::asio::this_coro::executor;
    co_return rt.running_in_this_thread() && rt.executor() == mine;
  }(runtime));
  ASSERT_TRUE(same && *same);
  EXPECT_TRUE(**same);
  EXPECT_FALSE(runtime.running_in_this_thread());
  // The main thread is no worker, so successive calls move on by one shard. With three workers the
  // calls give a, b, c, and the fourth, made below, is a again.
  auto a = runtime.executor(), b = runtime.executor(), c = runtime.executor();
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);
  EXPECT_EQ(a, runtime.executor());
}

TEST(TaskRuntime, SpawnOnKeepsEveryTaskOnTheNamedShard) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4});
  // Read once and kept, because another call from this thread would name a different shard.
  const std::size_t shard = runtime.shard_index();
  EXPECT_NE(runtime.shard_index(), shard);  // outside the runtime, indices rotate
  const auto expected = runtime.executor(shard);
  constexpr int kTasks = 64;
  std::atomic<int> on_shard{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < kTasks; ++i) {
    runtime.spawn_on(
        shard,
        [](TaskRuntime& rt, std::size_t index) -> awaitable<bool> {
          auto mine = co_await boost::asio::this_coro::executor;
          // Inside a task shard_index() does not rotate: it gives the index of the shard that the
          // task runs on.
          co_return mine == rt.executor(index) && rt.shard_index() == index;
        }(runtime, shard),
        [&](TaskOutcome<bool>&& outcome) {
          // on_shard is raised before ended, so once ended reaches kTasks the count of matches is
          // complete too.
          if (outcome && *outcome) on_shard.fetch_add(1);
          ended.fetch_add(1);
        });
  }
  ASSERT_TRUE(eventually([&] { return ended.load() == kTasks; }));
  EXPECT_EQ(on_shard.load(), kTasks);
  // Indices wrap around the worker count: with four workers, shard 1 and index 5 share an
  // executor.
  EXPECT_EQ(runtime.executor(shard + runtime.worker_count()), expected);
}

TEST(TaskRuntime, SpawnMadeOnMakesEachTaskOnTheNamedShardsWorker) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4});
  const std::size_t shard = runtime.shard_index();
  constexpr int kTasks = 64;
  std::atomic<int> made_on_shard{0};
  std::atomic<int> sum{0};
  std::atomic<int> ended{0};
  for (int i = 0; i < kTasks; ++i) {
    // Takes a factory instead of a finished task. The factory itself must run on the shard's
    // worker, so the check sits in the factory body and not in the coroutine that it returns.
    runtime.spawn_made_on(
        shard,
        [&runtime, &made_on_shard, shard, i] {
          if (runtime.running_in_this_thread() && runtime.shard_index() == shard) {
            made_on_shard.fetch_add(1);
          }
          return [](int value) -> awaitable<int> { co_return value; }(i);
        },
        [&](TaskOutcome<int>&& outcome) {
          if (outcome) sum.fetch_add(*outcome);
          ended.fetch_add(1);
        });
  }
  ASSERT_TRUE(eventually([&] { return ended.load() == kTasks; }));
  EXPECT_EQ(made_on_shard.load(), kTasks);
  // The values 0 to 63 add up to 64 * 63 / 2 = 2016, so a lost or repeated result would normally
  // show up here.
  EXPECT_EQ(sum.load(), kTasks * (kTasks - 1) / 2);
}

TEST(TaskRuntime, SpawnBlockingRunsOffTheWorkersAndResumesOnTheRuntime) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2, .blocking_threads = 2});
  auto result = run_on(runtime, [](TaskRuntime& rt) -> awaitable<std::string> {
    bool on_worker_before = rt.running_in_this_thread();
    // The function runs on a pool thread, where running_in_this_thread() is false. Its return
    // value travels back through the co_await.
    auto text = co_await rt.spawn_blocking(
        [&rt] { return std::string(rt.running_in_this_thread() ? "on a worker" : "on the pool"); });
    co_await spawn_blocking(rt.blocking_executor(), [] {});  // the free form, void result
    bool on_worker_after = rt.running_in_this_thread();
    co_return text + (on_worker_before && on_worker_after ? ", resumed on a worker" : ", lost");
  }(runtime));
  ASSERT_TRUE(result && *result);
  EXPECT_EQ(**result, "on the pool, resumed on a worker");

  auto thrown = run_on(runtime, [](TaskRuntime& rt) -> awaitable<int> {
    // The exception crosses from the pool thread into the awaiting coroutine, which does not catch
    // it, so it becomes the failure of the task.
    co_return co_await rt.spawn_blocking([]() -> int { throw std::runtime_error("io failed"); });
  }(runtime));
  // run_on itself must succeed while the task inside it fails, hence one layer is true and the
  // next false.
  ASSERT_TRUE(thrown);
  ASSERT_FALSE(*thrown);
  EXPECT_EQ(thrown->error().message, "io failed");
}

// Shut-down drops tasks suspended everywhere a task can wait: on an Asio timer, on each of the
// primitives, on a queued blocking call and not yet started. Each frame is destroyed (its
// marker fires), each exit is reported as cancelled, and the primitives stay usable.
TEST(TaskRuntime, ShutdownDestroysEveryPendingTaskAndReportsItCancelled) {
  // These live outside the runtime's block, so they can still be examined after the runtime and
  // its tasks are gone.
  AsyncMutex mutex;
  Notifier notifier;
  auto [tx, rx] = OneShot<int>::create();
  std::atomic<bool> blocking_started{false};
  std::atomic<bool> blocking_finished{false};

  // The flags are shared pointers because the marker in the frame and the completion callback each
  // hold on to them, independently of the vector.
  struct Probe {
    std::shared_ptr<std::atomic<bool>> destroyed = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<int>> exits = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
  };
  // Probes 0 to 5 belong to tasks that are pending at shut-down, and probe 6 to the one spawned
  // afterwards.
  std::vector<Probe> probes(7);
  std::atomic<int> parked{0};
  {
    // A single blocking thread is what lets task 4 keep task 5 waiting in the pool's queue.
    TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 1, .blocking_threads = 1});
    // Asks the executor for its io_context, so that the blocking function of task 4 can watch for
    // the moment when the worker is stopped.
    auto& worker_context = static_cast<boost::asio::io_context&>(
        boost::asio::query(runtime.executor(), boost::asio::execution::context));
    // The main thread keeps the lock until the end of this block, so task 1 cannot get it and
    // stays queued through shut-down.
    auto holder = mutex.try_lock();
    ASSERT_TRUE(holder);
    auto spawn = [&](std::size_t i, awaitable<void> task) {
      Probe p = probes[i];
      runtime.spawn(std::move(task), [p](TaskOutcome<void>&& outcome) {
        // Counted instead of flagged, so that a second report for the same task would be noticed
        // below.
        ++*p.exits;
        *p.cancelled = !outcome && outcome.error().is_cancelled();
      });
    };
    auto marker = [&](std::size_t i) { return DestructionMarker(probes[i].destroyed); };

    spawn(0, [](DestructionMarker m, std::atomic<int>& parked) -> awaitable<void> {
      (void)m;
      boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                      std::chrono::hours(1));
      ++parked;
      co_await timer.async_wait(boost::asio::use_awaitable);
    }(marker(0), parked));
    spawn(1, [](DestructionMarker m, AsyncMutex& mu, std::atomic<int>& parked) -> awaitable<void> {
      (void)m;
      ++parked;
      auto guard = co_await mu.lock();
    }(marker(1), mutex, parked));
    spawn(2, [](DestructionMarker m, Notifier& n, std::atomic<int>& parked) -> awaitable<void> {
      (void)m;
      // Registered before parked is raised, so the waiter is already counted when the main thread
      // sees the new value.
      auto ticket = n.register_waiter();
      ++parked;
      co_await ticket.wait();
    }(marker(2), notifier, parked));
    spawn(3,
          [](DestructionMarker m, OneShot<int>::Receiver r,
             std::atomic<int>& parked) -> awaitable<void> {
            (void)m;
            ++parked;
            (void)co_await r.receive();
          }(marker(3), std::move(rx), parked));
    // Occupies the only blocking thread until shut-down has stopped the worker, so that its
    // completion can no longer resume the task.
    spawn(4,
          [](DestructionMarker m, TaskRuntime& rt, boost::asio::io_context& worker,
             std::atomic<bool>& started, std::atomic<bool>& finished,
             std::atomic<int>& parked) -> awaitable<void> {
            (void)m;
            ++parked;
            co_await rt.spawn_blocking([&worker, &started, &finished] {
              started = true;
              (void)eventually([&] { return worker.stopped(); });
              finished = true;
            });
          }(marker(4), runtime, worker_context, blocking_started, blocking_finished, parked));
    // Task 5 may be spawned only after task 4 has taken the pool's thread; otherwise it could run
    // at once instead of queueing.
    ASSERT_TRUE(eventually([&] { return blocking_started.load(); }));
    // Queued behind it on the blocking pool.
    spawn(5, [](DestructionMarker m, TaskRuntime& rt, std::atomic<int>& parked) -> awaitable<void> {
      (void)m;
      ++parked;
      co_await rt.spawn_blocking([] {});
    }(marker(5), runtime, parked));
    // parked is raised just before each await, so it does not prove that a task is suspended. The
    // two waiter counts confirm that tasks 1 and 2 really are in their queues.
    ASSERT_TRUE(eventually([&] {
      return parked.load() == 6 && mutex.waiter_count() == 1 && notifier.waiter_count() == 1;
    }));

    // The blocking call is still running: shut-down returns only after it has finished.
    runtime.shutdown();
    EXPECT_TRUE(blocking_finished);

    // Spawning after shut-down reports cancelled at once.
    spawn(6, [](DestructionMarker m) -> awaitable<void> {
      (void)m;
      co_return;
    }(marker(6)));
    runtime.shutdown();  // idempotent
  }
  for (std::size_t i = 0; i < probes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(*probes[i].destroyed);
    // Exactly one report per task, even though shutdown() ran twice and the runtime was then
    // destroyed.
    EXPECT_EQ(*probes[i].exits, 1);
    EXPECT_TRUE(*probes[i].cancelled);
  }
  // Destroying a suspended frame must also take its entry out of the queue, or the primitive would
  // later wake a coroutine that no longer exists.
  EXPECT_EQ(mutex.waiter_count(), 0u);
  EXPECT_EQ(notifier.waiter_count(), 0u);
  // The receiver was destroyed with the frame of task 3, so there is nobody left to take the
  // value.
  EXPECT_FALSE(tx.send(1));
}

// A task dropped at shut-down while it holds the lock, with another dropped task queued behind
// it and a third on a runtime that keeps running: the lock ends with the survivor.
TEST(TaskRuntime, ShutdownOfOneRuntimePassesHeldLocksToAnother) {
  TaskRuntime survivor_rt(TaskRuntime::Options{.worker_threads = 1});
  AsyncMutex mutex;
  // tx stays alive to the end of the test and never sends, so the holder of the lock receives no
  // value and keeps waiting.
  auto [tx, rx] = OneShot<int>::create();
  // The lambda is called at once. Its return destroys the doomed runtime while the handle of the
  // surviving task passes out to the test. EXPECT is used inside because a failing ASSERT returns
  // without a value, which a lambda returning a handle does not allow.
  JoinHandle<int> survivor = [&] {
    TaskRuntime doomed(TaskRuntime::Options{.worker_threads = 2});
    std::atomic<bool> holding{false};
    doomed.spawn([](AsyncMutex& m, OneShot<int>::Receiver never,
                    std::atomic<bool>& holding) -> awaitable<void> {
      auto guard = co_await m.lock();
      holding = true;
      (void)co_await never.receive();
    }(mutex, std::move(rx), holding));
    EXPECT_TRUE(eventually([&] { return holding.load(); }));
    doomed.spawn([](AsyncMutex& m) -> awaitable<void> { auto guard = co_await m.lock(); }(mutex));
    // Waiting for each count fixes the queue order: the doomed waiter comes first and the survivor
    // second, so the lock has to get past a dropped waiter.
    EXPECT_TRUE(eventually([&] { return mutex.waiter_count() == 1; }));
    auto handle = survivor_rt.spawn([](AsyncMutex& m) -> awaitable<int> {
      auto guard = co_await m.lock();
      co_return 5;
    }(mutex));
    EXPECT_TRUE(eventually([&] { return mutex.waiter_count() == 2; }));
    return handle;
  }();
  auto outcome = run_on(survivor_rt, survivor.join());
  // There are three layers here: run_on's result, the outcome of the task that awaits join(), and
  // the outcome of the survivor itself.
  ASSERT_TRUE(outcome && *outcome && **outcome);
  EXPECT_EQ(***outcome, 5);
  EXPECT_TRUE(mutex.try_lock());
  (void)tx;
}

}  // namespace
}  // namespace trelvo::auth
