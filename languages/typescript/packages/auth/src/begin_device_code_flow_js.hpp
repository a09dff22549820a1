// The module function beginDeviceCodeFlow(region, clientId): starts a device authorisation
// and resolves to a new DeviceCodeResult.
#pragma once

#include <node_api.h>

namespace trelvo::addon {

// JavaScript thread only.
napi_value begin_device_code_flow(napi_env env, napi_callback_info info);

}  // namespace trelvo::addon
