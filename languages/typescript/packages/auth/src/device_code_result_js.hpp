// The JavaScript class DeviceCodeResult: the getters userCode, verificationUri,
// verificationUriComplete and expiresIn, openInBrowser() and the async member pollForToken().
// Each instance wraps one DeviceCodeRecord; only beginDeviceCodeFlow makes instances.
#pragma once

#include <vector>

#include "module.hpp"

namespace trelvo::addon {

const ClassTag& device_code_result_tag();

// The member table, in registration order.
std::vector<MemberDescriptor> device_code_result_members();

}  // namespace trelvo::addon
