#include "runtime/notifier.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <vector>

#include "runtime/async_mutex.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/task_runtime.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using boost::asio::awaitable;
using testing::eventually;
using testing::run_on;

// The engine's pattern: register under the state lock, unlock, then wait. The notification is
// issued in the gap between the unlock and the wait, and must not be lost.
TEST(Notifier, WaiterRegisteredBeforeUnlockSeesANotifyIssuedBeforeItWaits) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2});
  AsyncMutex state_lock;
  Notifier notifier;
  auto [go_tx, go_rx] = OneShot<int>::create();
  std::atomic<bool> unlocked{false};

  auto waiter = runtime.spawn([](AsyncMutex& lock, Notifier& n, OneShot<int>::Receiver go,
                                 std::atomic<bool>& unlocked) -> awaitable<void> {
    auto guard = co_await lock.lock();
    auto ticket = n.register_waiter();
    guard.unlock();
    unlocked = true;
    (void)co_await go.receive();  // the notify happens while we are here
    co_await ticket.wait();
  }(state_lock, notifier, std::move(go_rx), unlocked));

  ASSERT_TRUE(eventually([&] { return unlocked.load(); }));
  notifier.notify_all();
  go_tx.send(1);
  auto outcome = run_on(runtime, waiter.join());
  EXPECT_TRUE(outcome && *outcome);
}

TEST(Notifier, NotifyAllWakesExactlyTheTicketsRegisteredBeforeIt) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4});
  Notifier notifier;
  std::atomic<int> woken{0};
  auto wait_on = [&](Notifier::Ticket ticket) -> awaitable<void> {
    co_await ticket.wait();
    ++woken;
  };

  constexpr int kEarly = 12;
  std::vector<JoinHandle<void>> early;
  for (int i = 0; i < kEarly; ++i)
    early.push_back(runtime.spawn(wait_on(notifier.register_waiter())));
  ASSERT_TRUE(eventually([&] { return notifier.waiter_count() == kEarly; }));
  // Registered before the notify but awaited only after it: returns at once.
  auto registered_not_waiting = notifier.register_waiter();
  // Registered, never awaited: destroying it is harmless.
  { [[maybe_unused]] auto abandoned = notifier.register_waiter(); }

  notifier.notify_all();
  EXPECT_EQ(notifier.waiter_count(), 0u);
  for (auto& h : early) {
    auto outcome = run_on(runtime, h.join());
    ASSERT_TRUE(outcome && *outcome);
  }
  EXPECT_EQ(woken.load(), kEarly);
  auto late_start = run_on(runtime, wait_on(std::move(registered_not_waiting)));
  ASSERT_TRUE(late_start && *late_start);
  EXPECT_EQ(woken.load(), kEarly + 1);

  // Registered after the notify: waits for the next one.
  constexpr int kLate = 5;
  std::vector<JoinHandle<void>> late;
  for (int i = 0; i < kLate; ++i)
    late.push_back(runtime.spawn(wait_on(notifier.register_waiter())));
  ASSERT_TRUE(eventually([&] { return notifier.waiter_count() == kLate; }));
  EXPECT_EQ(woken.load(), kEarly + 1);
  notifier.notify_all();
  for (auto& h : late) {
    auto outcome = run_on(runtime, h.join());
    ASSERT_TRUE(outcome && *outcome);
  }
  EXPECT_EQ(woken.load(), kEarly + 1 + kLate);
}

// Many rounds of register-unlock-wait against a notifier on other threads. The notifying task
// issues exactly one notify_all() for every batch of registrations it has seen under the lock,
// so a lost wake-up leaves its waiter hanging and the test fails on the bounded wait.
TEST(Notifier, NoWakeUpIsLostUnderConcurrentNotifies) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 6});
  AsyncMutex state_lock;
  Notifier notifier;
  std::atomic<bool> stop{false};
  int registered = 0;  // guarded by state_lock: registrations not yet answered by a notify

  auto waiter = [&]() -> awaitable<void> {
    for (int i = 0; i < 300; ++i) {
      auto guard = co_await state_lock.lock();
      ++registered;
      auto ticket = notifier.register_waiter();
      guard.unlock();
      co_await ticket.wait();
    }
  };
  auto notifying = [&]() -> awaitable<void> {
    while (!stop) {
      bool any = false;
      {
        auto guard = co_await state_lock.lock();
        any = registered != 0;
        registered = 0;
      }
      if (any) notifier.notify_all();
      co_await boost::asio::post(co_await boost::asio::this_coro::executor,
                                 boost::asio::use_awaitable);
    }
  };
  auto bumper = runtime.spawn(notifying());
  std::vector<JoinHandle<void>> waiters;
  for (int i = 0; i < 16; ++i) waiters.push_back(runtime.spawn(waiter()));
  for (auto& h : waiters) {
    auto outcome = run_on(runtime, h.join());
    ASSERT_TRUE(outcome && *outcome);
  }
  stop = true;
  auto outcome = run_on(runtime, bumper.join());
  EXPECT_TRUE(outcome && *outcome);
}

}  // namespace
}  // namespace trelvo::auth
