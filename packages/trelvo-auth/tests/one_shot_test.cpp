/*
 * A one-shot channel is checked in the orders in which its two halves can act: send, drop, receive
 * and shut-down, on one thread and across several. Losing either half is visible to the other, as
 * OneShotClosed for the receiver and as false from send. Many tests carry a shared_ptr, so that a
 * weak_ptr can show when the channel lets go of a value. Receivers wait in coroutines on a
 * TaskRuntime, while senders act from the test thread or a foreign one.
 */
#include "runtime/one_shot.hpp"

#include <gmock/gmock.h>

#include <memory>
#include <thread>
#include <vector>

#include "runtime/task_runtime.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using boost::asio::awaitable;
using testing::eventually;
using testing::run_on;
using Channel = OneShot<std::shared_ptr<int>>;

// The receiver is taken by value so that the coroutine frame owns it for as long as it waits.
awaitable<Channel::Outcome> receive(Channel::Receiver rx) { co_return co_await rx.receive(); }

// Sets started just before the receive parks (in the same run of the worker).
awaitable<Channel::Outcome> receive_flagged(Channel::Receiver rx, std::atomic<bool>& started) {
  // The flag is raised before the receive has actually parked, so a sender may still get in first;
  // the expected outcome is the same. The atomic is held by reference and must outlive the task.
  started = true;
  co_return co_await rx.receive();
}

TEST(OneShot, DeliversAValueOrReportsClosedInEveryOrder) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 2});
  struct Case {
    const char* name;
    bool send;            // send a value (else drop the sender)
    bool before_receive;  // act before the receiver starts waiting
  };
  const Case kCases[] = {
      {"value sent before receive", true, true},
      {"value sent while the receiver waits", true, false},
      {"sender dropped before receive", false, true},
      {"sender dropped while the receiver waits", false, false},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    auto [tx, rx] = Channel::create();
    // The closure owns the sender, which makes it move-only; it is called in place or moved into a
    // thread.
    auto act = [&, tx = std::move(tx)]() mutable {
      if (c.send) {
        EXPECT_TRUE(tx.send(std::make_shared<int>(42)));
      } else {
        // Moving the sender into a local destroys it at the closing brace. Left in the closure it
        // would live to the end of the loop pass, and the receiver would wait for ever.
        auto gone = std::move(tx);
      }
    };
    std::optional<Channel::Outcome> got;
    if (c.before_receive) {
      act();
      auto done = run_on(runtime, receive(std::move(rx)));
      ASSERT_TRUE(done && *done);
      // What remains is still an Outcome that may be closed, so both branches leave that for the
      // shared checks below.
      got = std::move(**done);
    } else {
      std::atomic<bool> started{false};
      auto handle = runtime.spawn(receive_flagged(std::move(rx), started));
      ASSERT_TRUE(eventually([&] { return started.load(); }));
      std::thread foreign(std::move(act));  // a foreign thread acts while the receiver waits
      auto done = run_on(runtime, handle.join());
      // Joined before the assertion, because a failing ASSERT returns from the test and destroying
      // a joinable std::thread ends the program.
      foreign.join();
      ASSERT_TRUE(done && *done && **done);  // run_on's outcome, then the join's
      got = std::move(***done);
    }
    const Channel::Outcome& outcome = *got;
    if (c.send) {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(**outcome, 42);
    } else {
      ASSERT_FALSE(outcome);
      EXPECT_EQ(outcome.error(), OneShotClosed{});
    }
  }
}

TEST(OneShot, SendToADroppedReceiverFailsAndReleasesTheValue) {
  auto [tx, rx] = Channel::create();
  { auto gone = std::move(rx); }
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  // The value is moved in, so the test keeps no owner. The expired watch then proves that the
  // failed send did not hold on to it either.
  EXPECT_FALSE(tx.send(std::move(value)));
  EXPECT_TRUE(watch.expired());
}

TEST(OneShot, ReceiverDroppedWithAnUnreadValueReleasesIt) {
  auto [tx, rx] = Channel::create();
  auto value = std::make_shared<int>(1);
  std::weak_ptr<int> watch = value;
  EXPECT_TRUE(tx.send(std::move(value)));
  EXPECT_FALSE(watch.expired());
  { auto gone = std::move(rx); }
  // The sender is still alive here, so it is the receiver's end that releases the stored value.
  EXPECT_TRUE(watch.expired());
}

TEST(OneShot, SecondReceiveAndSecondSendSeeTheChannelSpent) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 1});
  auto [tx, rx] = Channel::create();
  EXPECT_TRUE(tx.send(std::make_shared<int>(5)));
  EXPECT_FALSE(tx.send(std::make_shared<int>(6)));
  // The receiver is a parameter and not a capture: parameters live in the coroutine frame,
  // captures in the closure object, which may be gone when the coroutine resumes.
  auto both = run_on(runtime, [](Channel::Receiver r) -> awaitable<int> {
    auto first = co_await r.receive();
    auto second = co_await r.receive();
    co_return (first ? **first : -1) * 10 + (second ? 1 : 0);
  }(std::move(rx)));
  ASSERT_TRUE(both && *both);
  // 5 * 10 + 0: the first receive gets 5 and the second finds the channel closed. 60 would mean
  // that the refused second send had replaced the value, 51 that the second receive got one too.
  EXPECT_EQ(**both, 50);
}

// Many channels whose values come from a thread outside the runtime while their receivers
// wait on several workers (the JavaScript thread answering runtime tasks).
TEST(OneShot, ForeignThreadSendsRaceWithWaitingReceivers) {
  TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 4});
  constexpr int kChannels = 2000;
  std::vector<OneShot<int>::Sender> senders;
  std::vector<JoinHandle<int>> handles;
  for (int i = 0; i < kChannels; ++i) {
    auto [tx, rx] = OneShot<int>::create();
    senders.push_back(std::move(tx));
    handles.push_back(runtime.spawn([](OneShot<int>::Receiver r) -> awaitable<int> {
      auto got = co_await r.receive();
      co_return got ? *got : -1;
    }(std::move(rx))));
  }
  std::thread foreign([&] {
    for (int i = 0; i < kChannels; ++i) {
      // Indexes 0, 3, 6 and so on lose their sender and must read -1; 1 and 2 receive their own
      // index. No index is negative, so the two cases cannot be confused.
      if (i % 3 == 0) {
        auto gone = std::move(senders[i]);
      } else {
        senders[i].send(i);
      }
    }
  });
  for (int i = 0; i < kChannels; ++i) {
    auto got = run_on(runtime, handles[i].join());
    ASSERT_TRUE(got && *got);
    EXPECT_EQ(**got, i % 3 == 0 ? -1 : i);
  }
  foreign.join();
}

// Shut-down destroys a receiver parked on the runtime; a later send from outside finds it gone.
TEST(OneShot, ShutdownDropsAWaitingReceiverAndLaterSendsFail) {
  // The sender and the flags are declared outside the block because the task and its callback use
  // them until the runtime has been destroyed.
  auto [tx, rx] = Channel::create();
  auto dropped = std::make_shared<std::atomic<bool>>(false);
  std::atomic<bool> finished{false};
  std::atomic<bool> started{false};
  {
    TaskRuntime runtime(TaskRuntime::Options{.worker_threads = 1});
    // The marker is a coroutine parameter, so it is destroyed together with the frame. The second
    // function receives the task's end, which must be a cancellation.
    runtime.spawn(
        [](Channel::Receiver r, testing::DestructionMarker m,
           std::atomic<bool>& started) -> awaitable<void> {
          (void)m;
          started = true;  // parks in this same run of the worker, before shut-down can stop it
          (void)co_await r.receive();
        }(std::move(rx), testing::DestructionMarker(dropped), started),
        [&](TaskOutcome<void>&& outcome) {
          EXPECT_FALSE(outcome);
          if (!outcome) {
            EXPECT_TRUE(outcome.error().is_cancelled());
          }
          finished = true;
        });
    ASSERT_TRUE(eventually([&] { return started.load(); }));
  }
  // Read without waiting: the runtime's destructor must not return before the callback has run and
  // the frame is gone.
  EXPECT_TRUE(finished);
  EXPECT_TRUE(*dropped);
  EXPECT_FALSE(tx.send(std::make_shared<int>(3)));
}

}  // namespace
}  // namespace trelvo::auth
