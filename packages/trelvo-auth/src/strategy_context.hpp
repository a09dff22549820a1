// StrategyContext: what every strategy and flow is built with besides its own settings: the
// executors it runs on, its clocks and its HTTP transport.
//
// A plain record, copied into whatever is built from it; the objects it points to are shared.
// The add-on fills one per object from the runtime shard that the object's calls run on
// (on_shard); tests put fakes into the fields. There is no process-global setter: a seam is
// replaced by handing another context to the constructor. Built and read on any thread.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstddef>
#include <memory>

#include "clock.hpp"
#include "runtime/timer.hpp"
#include "transport.hpp"

namespace trelvo::auth {

class TaskRuntime;

struct StrategyContext {
  boost::asio::any_io_executor io;        // the object's shard: transport I/O, timers
  boost::asio::any_io_executor blocking;  // blocking pool: the profile lock
  std::shared_ptr<const Clock> clock;     // wall clock; null: default_clock()
  std::shared_ptr<Timer> timer;           // monotonic clock + waits; null: default_timer()
  // None: a new HTTPS client per strategy (shared by its refreshes), and one per device
  // authorisation start, polling and device binding.
  std::shared_ptr<HttpTransport> transport;

  // The given executors with the process's default clock and timer and no transport.
  static StrategyContext with_defaults(boost::asio::any_io_executor io,
                                       boost::asio::any_io_executor blocking);

  // The defaults for an object whose calls run on `shard` of `runtime` (TaskRuntime::shard_index
  // of an earlier call): that shard's executor and the runtime's blocking pool.
  static StrategyContext on_shard(TaskRuntime& runtime, std::size_t shard);

  // The clock and the timer, the process's defaults standing in for null.
  std::shared_ptr<const Clock> clock_or_default() const;
  std::shared_ptr<Timer> timer_or_default() const;
};

}  // namespace trelvo::auth
