// The JavaScript class AutoStrategy: static detect(options?) and the async member getToken().
// Each instance wraps one library AutoStrategy, an access-key or a device-session strategy
// chosen once when it is detected.
#pragma once

#include <vector>

#include "module.hpp"

namespace trelvo::addon {

// The member table, in registration order.
std::vector<MemberDescriptor> auto_strategy_members();

}  // namespace trelvo::addon
