// Module registration: the tables that static initialisers fill at load, the module entry
// that defines them on each environment's exports, the per-environment state (class
// registry, live native objects, the closing gate), and instance construction and wrapping.
//
// Tables: written only while the module file loads (one thread), read-only afterwards.
// Per-environment state: created by the registration, used on that environment's JavaScript
// thread only, destroyed by its clean-up hook; the closing gate is shared with tasks.
#pragma once

#include <node_api.h>

#include <cstdint>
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

// The environment's end of every async member's hand-over: one threadsafe function per
// environment (`calls`), and the closing gate around it. The clean-up hook closes the gate;
// a task takes it shared around its call of `calls`, so that nothing is queued once the
// environment ends (Node.js then frees `calls` itself).
//
// `calls` is referenced while at least one Promise of an async member is pending and
// unreferenced while none is: a pending Promise keeps the event loop alive, a settled one lets
// the process exit.
struct EnvGate {
  std::shared_mutex mu;
  bool closed = false;                       // guarded by mu
  napi_threadsafe_function calls = nullptr;  // set at registration, then only read
  unsigned pending = 0;                      // JavaScript thread only

  // Counts a pending Promise in and out, referencing `calls` while any is pending.
  // JavaScript thread only.
  void begin_pending(napi_env env);
  void end_pending(napi_env env);
};

// Sets the call-back that `calls` of every environment runs for each hand-over (on the
// JavaScript thread; with a null env while the environment is torn down with it queued).
// Called once, at load, by the async-member layer.
Registered register_hand_over_dispatch(napi_threadsafe_function_call_js dispatch);

// The gate of env. JavaScript thread only.
std::shared_ptr<EnvGate> env_gate(napi_env env);

// Per-environment state of another part of the add-on: one object of each kind per
// environment, made on first use and destroyed by the environment's clean-up hook, both on its
// JavaScript thread (so it may hold references).
struct EnvExtension {
  virtual ~EnvExtension() = default;
};
EnvExtension* find_env_extension(napi_env env, const void* kind);
EnvExtension* add_env_extension(napi_env env, const void* kind,
                                std::unique_ptr<EnvExtension> extension);

// The T of env (default-constructed on first use), or nullptr when env is not registered.
// JavaScript thread only.
template <class T>
T* env_extension(napi_env env) {
  static const char kind = 0;
  if (EnvExtension* found = find_env_extension(env, &kind)) return static_cast<T*>(found);
  return static_cast<T*>(add_env_extension(env, &kind, std::make_unique<T>()));
}

// The heap block wrapped into an instance: it shares the native object with running tasks,
// so a task never outlives what it uses, even when the environment is torn down under it.
struct WrappedNative {
  const ClassTag* tag;
  std::shared_ptr<void> object;
  napi_ref wrap_ref = nullptr;
  // What the object is reported to cost the process beyond the JavaScript heap.
  std::int64_t external_bytes = 0;
};

// The native cost that an object of type T reports while a JavaScript instance wraps it:
// T::kExternalBytes where T names one, else nothing.
template <class T>
constexpr std::int64_t external_bytes_of() {
  if constexpr (requires { T::kExternalBytes; }) {
    return T::kExternalBytes;
  } else {
    return 0;
  }
}

// Constructs an instance of constructor (no arguments) under this thread's construction flag.
// JavaScript thread only.
napi_status new_instance(napi_env env, napi_value constructor, napi_value* instance);

// Wraps object into instance with the class finalizer and records it as live in env. A
// positive external_bytes is reported to the JavaScript engine as memory held outside its heap
// (napi_adjust_external_memory) until the finalizer gives it back, so that making many
// instances prompts a collection of those no longer used, and with them their descriptors.
// JavaScript thread only.
napi_status wrap_native(napi_env env, napi_value instance, const ClassTag& tag,
                        std::shared_ptr<void> object, std::int64_t external_bytes = 0);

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
