#include "runtime/async_mutex.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <vector>

#include "runtime/task_runtime.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using boost::asio::awaitable;
using testing::DestructionMarker;
using testing::eventually;
using testing::run_on;

// Gives the worker to other tasks for a moment.
awaitable<void> yield() {
  co_await boost::asio::post(co_await boost::asio::this_coro::executor, boost::asio::use_awaitable);
}

TEST(AsyncMutex, QueuedWaitersGetTheLockInArrivalOrder) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4});
  AsyncMutex mutex;
  std::vector<int> order;  // guarded by mutex
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);

  constexpr int kWaiters = 24;
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < kWaiters; ++i) {
    // Spawned from outside, so consecutive waiters land on different workers.
    handles.push_back(
        runtime.spawn([](AsyncMutex& m, std::vector<int>& out, int id) -> awaitable<void> {
          auto guard = co_await m.lock();
          out.push_back(id);
          co_await yield();  // hold the lock across a suspension
        }(mutex, order, i)));
    ASSERT_TRUE(
        eventually([&] { return mutex.waiter_count() == static_cast<std::size_t>(i + 1); }));
  }
  // A newcomer never overtakes the queue.
  EXPECT_FALSE(mutex.try_lock());
  holder->unlock();

  for (auto& h : handles) {
    auto outcome = run_on(runtime, h.join());
    ASSERT_TRUE(outcome && *outcome);
  }
  std::vector<int> expected(kWaiters);
  for (int i = 0; i < kWaiters; ++i) expected[i] = i;
  EXPECT_EQ(order, expected);
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, ExcludesManyTasksOnManyThreads) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 8});
  AsyncMutex mutex;
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  long counter = 0;  // plain on purpose: ThreadSanitizer checks the exclusion too
  constexpr int kTasks = 64;
  constexpr int kRounds = 200;

  auto worker = [&]() -> awaitable<void> {
    for (int r = 0; r < kRounds; ++r) {
      auto guard = co_await mutex.lock();
      if (inside.fetch_add(1) != 0) overlapped = true;
      long seen = counter;
      if (r % 7 == 0) co_await yield();
      counter = seen + 1;
      inside.fetch_sub(1);
    }
  };
  std::vector<JoinHandle<void>> handles;
  for (int i = 0; i < kTasks; ++i) handles.push_back(runtime.spawn(worker()));
  for (auto& h : handles) {
    auto outcome = run_on(runtime, h.join());
    ASSERT_TRUE(outcome && *outcome);
  }
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(counter, long{kTasks} * kRounds);
}

TEST(AsyncMutex, GuardReleasedEarlyOrMovedUnlocksOnce) {
  AsyncMutex mutex;
  auto guard = mutex.try_lock();
  ASSERT_TRUE(guard);
  AsyncMutexGuard moved = std::move(*guard);
  EXPECT_FALSE(guard->owns_lock());
  EXPECT_FALSE(mutex.try_lock());
  moved.unlock();
  moved.unlock();
  auto again = mutex.try_lock();
  EXPECT_TRUE(again);
  EXPECT_FALSE(mutex.try_lock());
}

// Parks one waiter from a coroutine on a private io_context that the test never runs again,
// so destroying that context stands for a runtime shutting down.
awaitable<void> lock_and_mark(AsyncMutex& mutex, bool& got_lock, DestructionMarker marker) {
  auto guard = co_await mutex.lock();
  got_lock = true;
  (void)marker;
}

TEST(AsyncMutex, WaiterDestroyedWhileQueuedLeavesTheQueue) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2});
  AsyncMutex mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  bool doomed_got_lock = false;

  auto doomed = std::make_unique<boost::asio::io_context>();
  boost::asio::co_spawn(*doomed, lock_and_mark(mutex, doomed_got_lock, DestructionMarker(dropped)),
                        boost::asio::detached);
  doomed->poll();  // runs the coroutine until it queues
  ASSERT_EQ(mutex.waiter_count(), 1u);
  auto survivor = runtime.spawn([](AsyncMutex& m) -> awaitable<int> {
    auto guard = co_await m.lock();
    co_return 7;
  }(mutex));
  ASSERT_TRUE(eventually([&] { return mutex.waiter_count() == 2; }));

  doomed.reset();  // destroys the first waiter's frame while it is queued
  EXPECT_TRUE(*dropped);
  EXPECT_EQ(mutex.waiter_count(), 1u);

  holder.reset();  // the survivor is next
  auto outcome = run_on(runtime, survivor.join());
  ASSERT_TRUE(outcome && *outcome);
  EXPECT_EQ(**outcome, 7);
  EXPECT_FALSE(doomed_got_lock);
  EXPECT_TRUE(mutex.try_lock());
}

TEST(AsyncMutex, LockHandedToAWaiterThatNeverResumesPassesOn) {
  AsyncMutex mutex;
  auto holder = mutex.try_lock();
  ASSERT_TRUE(holder);
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  bool doomed_got_lock = false;

  auto doomed = std::make_unique<boost::asio::io_context>();
  boost::asio::co_spawn(*doomed, lock_and_mark(mutex, doomed_got_lock, DestructionMarker(dropped)),
                        boost::asio::detached);
  doomed->poll();
  ASSERT_EQ(mutex.waiter_count(), 1u);

  holder.reset();  // hands the lock over; the resumption is queued on a context that never runs
  EXPECT_EQ(mutex.waiter_count(), 0u);
  EXPECT_FALSE(mutex.try_lock());

  doomed.reset();
  EXPECT_TRUE(*dropped);
  EXPECT_FALSE(doomed_got_lock);
  EXPECT_TRUE(mutex.try_lock());
}

}  // namespace
}  // namespace trelvo::auth
