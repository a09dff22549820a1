/*
 * Checks the real timer and the fake one through the same Timer interface, on an io_context that
 * the test drives by hand. A wait runs as a coroutine that records its end in a shared WaitRun,
 * which the test reads after the context has run. The real timer is tested for duration,
 * cancellation and destruction in mid-wait, the fake one for its record of waits and its own
 * clock.
 */
#include "runtime/timer.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "support/fake_timer.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using namespace std::chrono_literals;
using testing::DestructionMarker;
using ::testing::ElementsAre;
using testing::FakeTimer;

// The outcome of one wait run on `context`: whether it ended, and whether it threw.
struct WaitRun {
  // Set only when the wait returns normally. A wait that throws leaves it false and fills error
  // through the completion handler.
  bool ended = false;
  std::exception_ptr error;
};

boost::asio::awaitable<void> wait_and_mark(Timer& timer, std::chrono::steady_clock::duration d,
                                           std::shared_ptr<WaitRun> run) {
  co_await timer.wait(d);
  run->ended = true;
}

// The default slot is not connected to a signal, so a wait spawned without one cannot be cancelled
// this way.
void spawn_wait(boost::asio::io_context& context, Timer& timer,
                std::chrono::steady_clock::duration d, std::shared_ptr<WaitRun> run,
                boost::asio::cancellation_slot slot = {}) {
  boost::asio::co_spawn(context, wait_and_mark(timer, d, run),
                        boost::asio::bind_cancellation_slot(
                            slot, [run](std::exception_ptr error) { run->error = error; }));
}

TEST(SteadyTimer, WaitsAtLeastTheDurationOnTheAwaitingExecutor) {
  SteadyTimer timer;
  boost::asio::io_context context;
  auto run = std::make_shared<WaitRun>();
  const auto start = timer.now();
  spawn_wait(context, timer, 5ms, run);
  // run_for returns as soon as no work is left, so a passing test takes about 5 ms and not the
  // whole limit.
  context.run_for(testing::kWaitLimit);  // bounded: a wait that never ends fails below
  EXPECT_TRUE(run->ended);
  EXPECT_FALSE(run->error);
  EXPECT_GE(timer.now() - start, 5ms);
}

TEST(SteadyTimer, CancelledWaitEndsEarlyAndNormally) {
  SteadyTimer timer;
  boost::asio::io_context context;
  boost::asio::cancellation_signal signal;
  auto run = std::make_shared<WaitRun>();
  const auto start = timer.now();
  spawn_wait(context, timer, 1h, run, signal.slot());
  // poll runs what is ready without blocking, which takes the coroutine as far as its suspended
  // wait. A signal sent earlier would find no wait to cancel.
  context.poll();  // the wait is now pending
  ASSERT_FALSE(run->ended);
  // Coroutines started by co_spawn react to terminal cancellation by default.
  signal.emit(boost::asio::cancellation_type::terminal);
  context.run_for(testing::kWaitLimit);
  EXPECT_TRUE(run->ended);
  // The wait has to absorb the cancellation and return, not throw, so the caller cannot tell it
  // from a normal end by an exception.
  EXPECT_FALSE(run->error);
  EXPECT_LT(timer.now() - start, 1h);
}

TEST(SteadyTimer, WaitDestroyedWhileSuspendedLeavesNothingBehind) {
  // Both objects are shared with the coroutine and outlive the context, so they can be read after
  // the frame is destroyed.
  auto destroyed = std::make_shared<std::atomic<bool>>(false);
  auto run = std::make_shared<WaitRun>();
  {
    boost::asio::io_context context;
    boost::asio::co_spawn(
        context,
        [](std::shared_ptr<std::atomic<bool>> flag,
           std::shared_ptr<WaitRun> out) -> boost::asio::awaitable<void> {
          DestructionMarker marker(std::move(flag));
          co_await default_timer()->wait(1h);
          out->ended = true;
        }(destroyed, run),
        [](std::exception_ptr) {});
    // Starts the coroutine. Without this the marker would not yet exist as a local of a suspended
    // frame.
    context.poll();
  }  // the context drops the pending wait with its coroutine frame
  EXPECT_TRUE(destroyed->load());
  EXPECT_FALSE(run->ended);
}

TEST(FakeTimer, WaitsRecordTheirDurationAndMoveNowAtOnce) {
  FakeTimer timer;
  const auto start = timer.now();
  boost::asio::io_context context;
  auto run = std::make_shared<WaitRun>();
  boost::asio::co_spawn(
      context,
      [](Timer& t, std::shared_ptr<WaitRun> out) -> boost::asio::awaitable<void> {
        co_await t.wait(5s);
        co_await t.wait(10s);
        out->ended = true;
      }(timer, run),
      [](std::exception_ptr) {});
  // Both waits complete without real time passing, so the context soon runs out of work and run()
  // returns.
  context.run();
  EXPECT_TRUE(run->ended);
  EXPECT_THAT(timer.waits(), ElementsAre(5s, 10s));
  // The fake clock moves by the sum of the waits, 5 s + 10 s, and the manual advance of 2 s below
  // brings it to 17 s.
  EXPECT_EQ(timer.now() - start, 15s);
  timer.advance(2s);
  EXPECT_EQ(timer.now() - start, 17s);
  EXPECT_EQ(timer.waits().size(), 2u);  // advance is no wait
}

}  // namespace
}  // namespace trelvo::auth
