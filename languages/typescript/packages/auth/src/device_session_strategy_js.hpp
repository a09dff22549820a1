// The JavaScript class DeviceSessionStrategy: static fromProfile() and the async member
// getToken(). Each instance wraps one library DeviceSessionStrategy over the stored session of
// the current workspace.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <vector>

#include "async_runtime.hpp"
#include "module.hpp"
#include "strategy_context.hpp"

namespace trelvo::addon {

// The member table, in registration order.
std::vector<MemberDescriptor> device_session_strategy_members();

// What a strategy the add-on builds runs with: I/O on `executor` (the strategy's shard), the
// profile lock on the runtime's blocking pool, the shared system clock, a new HTTPS transport.
auth::StrategyContext strategy_context(AsyncRuntime& runtime,
                                       const boost::asio::any_io_executor& executor);

}  // namespace trelvo::addon
