/*
 * Checks how a StrategyContext gets its parts. on_shard takes the two executors from the runtime
 * and the clock and timer from the process defaults, while a context built by hand may leave clock
 * and timer null and have the defaults stand in when asked.
 */
#include "strategy_context.hpp"

#include <gmock/gmock.h>

#include <thread>

#include "runtime/spawn_blocking.hpp"
#include "runtime/task_runtime.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using testing::run_on;

TEST(StrategyContext, OnShardFillsTheShardThePoolAndTheProcessDefaults) {
  TaskRuntime runtime{TaskRuntime::Options{.worker_threads = 2, .blocking_threads = 1}};
  // Kept in a variable, so that the context and the comparison below use the same shard.
  const std::size_t shard = runtime.shard_index();
  const StrategyContext context = StrategyContext::on_shard(runtime, shard);
  EXPECT_TRUE(context.io == runtime.executor(shard));
  EXPECT_TRUE(context.blocking == boost::asio::any_io_executor(runtime.blocking_executor()));
  // Pointers are compared, so default_clock has to return the same object at each call; the same
  // holds for the timer.
  EXPECT_EQ(context.clock, default_clock());
  EXPECT_EQ(context.timer, default_timer());
  // on_shard leaves the transport null, so code that takes one from the context has to allow for
  // that.
  EXPECT_EQ(context.transport, nullptr);

  // The blocking executor runs blocking work off the runtime's workers.
  auto off_worker =
      run_on(runtime, [](StrategyContext ctx, TaskRuntime& rt) -> boost::asio::awaitable<bool> {
        // The check itself runs on the blocking executor and yields true if that thread is not one
        // of the runtime's workers.
        co_return co_await spawn_blocking(ctx.blocking,
                                          [&rt] { return !rt.running_in_this_thread(); });
      }(context, runtime));
  // Both outer layers have to hold a value before the answer is read below.
  ASSERT_TRUE(off_worker && *off_worker);
  EXPECT_TRUE(**off_worker);
}

TEST(StrategyContext, NullClockAndTimerStandForTheDefaults) {
  StrategyContext context;
  EXPECT_EQ(context.clock_or_default(), default_clock());
  EXPECT_EQ(context.timer_or_default(), default_timer());
  auto timer = std::make_shared<SteadyTimer>();
  context.timer = timer;
  // A timer that was set is returned as the same object and not replaced by the default.
  EXPECT_EQ(context.timer_or_default(), timer);
}

}  // namespace
}  // namespace trelvo::auth
