/*
 * Builds a StrategyContext from two executors or a runtime shard, and resolves a null clock or
 * timer to the process default at the moment it is asked for.
 */
#include "strategy_context.hpp"

#include <utility>

#include "runtime/task_runtime.hpp"

namespace trelvo::auth {

StrategyContext StrategyContext::with_defaults(boost::asio::any_io_executor io,
                                               boost::asio::any_io_executor blocking) {
  return StrategyContext{.io = std::move(io),
                         .blocking = std::move(blocking),
                         .clock = default_clock(),
                         .timer = default_timer(),
                         .transport = nullptr};
}

StrategyContext StrategyContext::on_shard(TaskRuntime& runtime, std::size_t shard) {
  return with_defaults(runtime.executor(shard), runtime.blocking_executor());
}

// The default is returned without being stored, so a null field stays null and the next call asks
// default_clock() again.
std::shared_ptr<const Clock> StrategyContext::clock_or_default() const {
  return clock ? clock : default_clock();
}

std::shared_ptr<Timer> StrategyContext::timer_or_default() const {
  return timer ? timer : default_timer();
}

}  // namespace trelvo::auth
