// The JavaScript class OidcFederationStrategy: static create(workspaceOrn, getJwt, endpoint?)
// and createWithStore(workspaceOrn, getJwt, load, save, endpoint?), and the async member
// getToken(). Each instance wraps one library OidcFederationStrategy, which holds the
// JavaScript callbacks.
#pragma once

#include <vector>

#include "module.hpp"

namespace trelvo::addon {

// The member table, in registration order.
std::vector<MemberDescriptor> oidc_federation_strategy_members();

}  // namespace trelvo::addon
