// The JavaScript class DeviceSessionStrategy: static fromProfile() and the async member
// getToken(). Each instance wraps one library DeviceSessionStrategy over the stored session of
// the current workspace.
#pragma once

#include <vector>

#include "module.hpp"

namespace trelvo::addon {

// The member table, in registration order.
std::vector<MemberDescriptor> device_session_strategy_members();

}  // namespace trelvo::addon
