// StrategyContext: what a strategy is built with: the executor of its I/O, the blocking pool
// where the profile lock is waited for, the wall clock and, optionally, a transport (none: a new
// HTTPS transport).
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <memory>

#include "clock.hpp"
#include "runtime/spawn_blocking.hpp"
#include "transport.hpp"

namespace trelvo::auth {

struct StrategyContext {
  boost::asio::any_io_executor io;
  BlockingExecutor blocking;
  std::shared_ptr<const Clock> clock;
  std::shared_ptr<HttpTransport> transport;
};

}  // namespace trelvo::auth
