// A trivial add-on for the module-load anchor of bench/node/get_token.mjs: its entry defines one
// function and nothing else, so loading it costs what Node.js itself spends on any add-on.
#include <node_api.h>

namespace {

// JavaScript thread only.
napi_value answer(napi_env env, napi_callback_info /*info*/) {
  napi_value value = nullptr;
  napi_create_int32(env, 42, &value);
  return value;
}

}  // namespace

extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  napi_value function = nullptr;
  if (napi_create_function(env, "answer", 6, answer, nullptr, &function) == napi_ok) {
    napi_set_named_property(env, exports, "answer", function);
  }
  return exports;
}

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
