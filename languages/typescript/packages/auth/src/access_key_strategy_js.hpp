// The JavaScript class AccessKeyStrategy: static create(workspaceOrn, accessKey) and the
// async member getToken(). Each instance wraps one library AccessKeyStrategy.
#pragma once

#include <vector>

#include "module.hpp"

namespace trelvo::addon {

// The member table, in registration order.
std::vector<MemberDescriptor> access_key_strategy_members();

}  // namespace trelvo::addon
