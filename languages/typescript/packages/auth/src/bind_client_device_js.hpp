// The module function bindClientDevice(): registers this device with the key management
// service of the current workspace's session and resolves to undefined once the workspace is
// bound; a failure rejects with the library error's JavaScript form.
#pragma once

#include <node_api.h>

#include "device_client.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

// The error value a failed binding rejects with: the AuthError it maps to, converted by
// to_js_error. Any thread.
NapiError device_client_error_to_js(auth::DeviceClientError error);

// The JavaScript callback of bindClientDevice; arguments are ignored.
// JavaScript thread only.
napi_value bind_client_device(napi_env env, napi_callback_info info);

}  // namespace trelvo::addon
