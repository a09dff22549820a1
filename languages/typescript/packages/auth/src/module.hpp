// Module registration: the tables that static initialisers fill at load, the module entry
// that defines them on each environment's exports, the per-environment state (class
// registry, live native objects, the closing gate), and instance construction and wrapping.
//
// Tables: written only while the module file loads (one thread), read-only afterwards.
// Per-environment state: created by the registration, used on that environment's JavaScript
// thread only, destroyed by its clean-up hook; the closing gate is shared with tasks.
#pragma once

#include <node_api.h>

#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "napi_util.hpp"

namespace trelvo::addon {

// One property of a class: a method or a getter, with its attributes.
struct MemberDescriptor {
  const char* name;
  napi_callback method = nullptr;
  napi_callback getter = nullptr;
  napi_property_attributes attributes =
      static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);
};

MemberDescriptor instance_method(const char* name, napi_callback method);
MemberDescriptor static_method(const char* name, napi_callback method);
MemberDescriptor instance_getter(const char* name, napi_callback getter);

// Load-time registrations: each only adds to the tables. Returns a token so that a static
// object can hold the call.
struct Registered {};
Registered register_class_members(std::string_view native_name,
                                  std::vector<MemberDescriptor> members);
Registered register_class(std::string_view native_name, std::string_view js_name);
// A module function: created in each environment by napi_create_function with its JavaScript
// name and no data; a failure reads "Failed to register function `<native_name>`".
Registered register_module_function(std::string_view js_name, std::string_view native_name,
                                    napi_callback function);

// Identity of a class's native objects; one static instance per class.
struct ClassTag {
  const char* js_name;
};

// Closed by the environment's clean-up hook. A task takes it shared around its use of the
// environment's threadsafe function, so that nothing is queued once the environment ends.
struct EnvGate {
  std::shared_mutex mu;
  bool closed = false;  // guarded by mu
};

// The gate of env. JavaScript thread only.
std::shared_ptr<EnvGate> env_gate(napi_env env);

// The heap block wrapped into an instance: it shares the native object with running tasks,
// so a task never outlives what it uses, even when the environment is torn down under it.
struct WrappedNative {
  const ClassTag* tag;
  std::shared_ptr<void> object;
  napi_ref wrap_ref = nullptr;
};

// Constructs an instance of constructor (no arguments) under this thread's construction flag.
// JavaScript thread only.
napi_status new_instance(napi_env env, napi_value constructor, napi_value* instance);

// Wraps object into instance with the class finalizer and records it as live in env.
// JavaScript thread only.
napi_status wrap_native(napi_env env, napi_value instance, const ClassTag& tag,
                        std::shared_ptr<void> object);

// The native object of receiver when it is a live instance of tag's class in env; otherwise
// "Failed to unwrap exclusive reference of `{}` type from napi value" with the status (or
// InvalidArg when the object wraps something else).
// JavaScript thread only.
NapiResult<std::shared_ptr<void>> unwrap_native(napi_env env, napi_value receiver,
                                                const ClassTag& tag);

// The constructor of a class registered in env, or nullptr.
// JavaScript thread only.
napi_value registered_class(napi_env env, std::string_view js_name);

// A new instance of tag's class, found in env's class registry, wrapping object (an async
// member's value such as a DeviceCodeResult). On failure object is released and the error
// names the class: not registered (InvalidArg), "Failed to get constructor reference of class
// `{}`", "Failed to construct class `{}`", "Failed to wrap native object of class `{}`".
// JavaScript thread only.
NapiResult<napi_value> make_registered_instance(napi_env env, const ClassTag& tag,
                                                std::shared_ptr<void> object);

}  // namespace trelvo::addon
