#include "module.hpp"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "async_runtime.hpp"

namespace trelvo::addon {
namespace {

constexpr napi_property_attributes kInstanceAttributes =
    static_cast<napi_property_attributes>(napi_writable | napi_enumerable | napi_configurable);

struct ClassEntry {
  std::string js_name;
  std::vector<MemberDescriptor> members;
};

struct FunctionEntry {
  std::string js_name;
  std::string native_name;
  napi_callback function;
};

// Both tables are built on first use, so registrations from any translation unit find them.
std::vector<std::pair<std::string, ClassEntry>>& class_table() {
  static std::vector<std::pair<std::string, ClassEntry>> table;
  return table;
}

std::vector<FunctionEntry>& function_table() {
  static std::vector<FunctionEntry> table;
  return table;
}

ClassEntry& class_entry(std::string_view native_name) {
  for (auto& [name, entry] : class_table()) {
    if (name == native_name) return entry;
  }
  return class_table().emplace_back(std::string(native_name), ClassEntry{}).second;
}

// One environment's state. The map owns it; only its environment's JavaScript thread uses
// the fields, the map itself is shared by every environment and guarded by g_envs_mu.
struct EnvState {
  std::unordered_map<std::string, Reference> classes;              // strong, count 1
  std::unordered_map<const WrappedNative*, const ClassTag*> live;  // wrapped, not finalized
  std::shared_ptr<EnvGate> gate = std::make_shared<EnvGate>();
  std::uintptr_t registration = 0;  // the clean-up hook's argument
  std::vector<std::pair<const void*, std::unique_ptr<EnvExtension>>> extensions;
};

std::mutex g_envs_mu;
std::unordered_map<napi_env, std::unique_ptr<EnvState>> g_envs;  // guarded by g_envs_mu

std::atomic<bool> g_first_token{true};      // taken by the first registration
std::atomic<bool> g_first_finished{false};  // set when the first registration is done
std::atomic<std::uintptr_t> g_registrations{0};

thread_local bool t_constructing = false;

napi_threadsafe_function_call_js g_dispatch = nullptr;  // set at load

// The last environment looked up on this thread: every call of a member looks its state up,
// and an environment's state is used only on its own JavaScript thread. Cleared by the
// environment's clean-up hook, which runs on that thread.
thread_local napi_env t_last_env = nullptr;
thread_local EnvState* t_last_state = nullptr;

// JavaScript thread only.
EnvState* env_state(napi_env env) {
  if (env == t_last_env && env != nullptr) return t_last_state;
  std::lock_guard lock(g_envs_mu);
  const auto it = g_envs.find(env);
  if (it == g_envs.end()) return nullptr;
  t_last_env = env;
  t_last_state = it->second.get();
  return t_last_state;
}

// Creates the environment's hand-over function, unreferenced until a call is pending.
// JavaScript thread only.
napi_status create_calls(napi_env env, EnvGate& gate) {
  napi_value name = nullptr;
  constexpr std::string_view kResourceName = "napi_resolve_deferred";
  napi_status status =
      napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
  if (status != napi_ok) return status;
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr,
                                           nullptr, g_dispatch, &gate.calls);
  if (status != napi_ok) return status;
  return napi_unref_threadsafe_function(env, gate.calls);
}

// JavaScript thread only.
napi_value construct_callback(napi_env env, napi_callback_info info) {
  if (!t_constructing) {
    throw_plain_error(env, "Class contains no `constructor`, can not new it!");
    return nullptr;
  }
  (void)info;
  return nullptr;
}

// JavaScript thread only.
void finalize_native(napi_env env, void* data, void* /*hint*/) {
  auto* wrapped = static_cast<WrappedNative*>(data);
  if (EnvState* state = env_state(env)) state->live.erase(wrapped);
  wrapped->object.reset();
  if (wrapped->external_bytes > 0) {
    std::int64_t total = 0;
    napi_adjust_external_memory(env, -wrapped->external_bytes, &total);
  }
  if (wrapped->wrap_ref != nullptr) napi_delete_reference(env, wrapped->wrap_ref);
  delete wrapped;
}

// Runs when the environment ends. Its argument is the registration's number, which makes the
// (hook, argument) pair distinct for every registration and finds the environment's state.
// JavaScript thread only.
void env_cleanup(void* arg) {
  const auto registration = reinterpret_cast<std::uintptr_t>(arg);
  std::unique_ptr<EnvState> state;
  {
    std::lock_guard lock(g_envs_mu);
    for (auto it = g_envs.begin(); it != g_envs.end(); ++it) {
      if (it->second->registration == registration) {
        state = std::move(it->second);
        g_envs.erase(it);
        break;
      }
    }
  }
  if (state && t_last_state == state.get()) {
    t_last_env = nullptr;
    t_last_state = nullptr;
  }
  if (state) {
    // No task queues onto this environment's threadsafe functions from now on; Node.js frees
    // them after the clean-up hooks have run.
    std::unique_lock gate_lock(state->gate->mu);
    state->gate->closed = true;
  }
  state.reset();  // deletes the class registry's references
  runtime_leave_environment();
}

// Creates one module function in env.
// JavaScript thread only.
NapiResult<napi_value> define_module_function(napi_env env, const FunctionEntry& entry) {
  napi_value function = nullptr;
  const napi_status status = napi_create_function(env, entry.js_name.c_str(), entry.js_name.size(),
                                                  entry.function, nullptr, &function);
  if (status != napi_ok) {
    return napi_failure(status, "Failed to register function `" + entry.native_name + "`");
  }
  return function;
}

// JavaScript thread only.
void define_functions(napi_env env, napi_value exports) {
  for (const FunctionEntry& entry : function_table()) {
    auto function = define_module_function(env, entry);
    if (!function) {
      throw_error(env, function.error());
      continue;
    }
    const napi_status status =
        napi_set_named_property(env, exports, entry.js_name.c_str(), *function);
    if (status != napi_ok) {
      throw_error(env, {status, "Failed to register export `" + entry.js_name + "`"});
    }
  }
}

// JavaScript thread only.
void define_classes(napi_env env, napi_value exports, EnvState& state) {
  for (const auto& [native_name, entry] : class_table()) {
    const std::string message =
        "Failed to register class `" + entry.js_name + "` generate by struct `" + native_name + "`";
    // Static members go through napi_define_class. Instance members are defined on the
    // prototype afterwards: napi_define_class would give them a receiver signature, and the
    // engine would then refuse a foreign receiver with its own TypeError before the member
    // could report which class it expected.
    std::vector<napi_property_descriptor> statics;
    std::vector<napi_property_descriptor> instance;
    for (const MemberDescriptor& member : entry.members) {
      ((member.attributes & napi_static) != 0 ? statics : instance)
          .push_back({member.name, nullptr, member.method, member.getter, nullptr, nullptr,
                      member.attributes, nullptr});
    }
    napi_value constructor = nullptr;
    napi_status status =
        napi_define_class(env, entry.js_name.c_str(), entry.js_name.size(), construct_callback,
                          nullptr, statics.size(), statics.data(), &constructor);
    napi_value prototype = nullptr;
    if (status == napi_ok && !instance.empty()) {
      status = napi_get_named_property(env, constructor, "prototype", &prototype);
      if (status == napi_ok) {
        status = napi_define_properties(env, prototype, instance.size(), instance.data());
      }
    }
    if (status != napi_ok) {
      throw_error(env, {status, message});
      continue;
    }
    napi_ref ref = nullptr;
    status = napi_create_reference(env, constructor, 1, &ref);
    if (status != napi_ok) {
      throw_error(env, {status, message});
      continue;
    }
    state.classes.insert_or_assign(entry.js_name, Reference(env, ref));
    status = napi_set_named_property(env, exports, entry.js_name.c_str(), constructor);
    if (status != napi_ok) throw_error(env, {status, message});
  }
}

}  // namespace

MemberDescriptor instance_method(const char* name, napi_callback method) {
  return MemberDescriptor{name, method, nullptr, kInstanceAttributes};
}

MemberDescriptor static_method(const char* name, napi_callback method) {
  return MemberDescriptor{name, method, nullptr, napi_static};
}

MemberDescriptor instance_getter(const char* name, napi_callback getter) {
  return MemberDescriptor{name, nullptr, getter, kInstanceAttributes};
}

Registered register_class_members(std::string_view native_name,
                                  std::vector<MemberDescriptor> members) {
  ClassEntry& entry = class_entry(native_name);
  for (MemberDescriptor& member : members) entry.members.push_back(member);
  return {};
}

Registered register_class(std::string_view native_name, std::string_view js_name) {
  class_entry(native_name).js_name = std::string(js_name);
  return {};
}

Registered register_module_function(std::string_view js_name, std::string_view native_name,
                                    napi_callback function) {
  function_table().push_back({std::string(js_name), std::string(native_name), function});
  return {};
}

void EnvGate::begin_pending(napi_env env) {
  if (pending++ == 0) napi_ref_threadsafe_function(env, calls);
}

void EnvGate::end_pending(napi_env env) {
  if (pending == 0) return;
  if (--pending == 0) napi_unref_threadsafe_function(env, calls);
}

Registered register_hand_over_dispatch(napi_threadsafe_function_call_js dispatch) {
  g_dispatch = dispatch;
  return {};
}

EnvExtension* find_env_extension(napi_env env, const void* kind) {
  EnvState* state = env_state(env);
  if (state == nullptr) return nullptr;
  for (const auto& [key, extension] : state->extensions) {
    if (key == kind) return extension.get();
  }
  return nullptr;
}

EnvExtension* add_env_extension(napi_env env, const void* kind,
                                std::unique_ptr<EnvExtension> extension) {
  EnvState* state = env_state(env);
  if (state == nullptr) return nullptr;
  return state->extensions.emplace_back(kind, std::move(extension)).second.get();
}

std::shared_ptr<EnvGate> env_gate(napi_env env) {
  EnvState* state = env_state(env);
  return state ? state->gate : nullptr;
}

napi_status new_instance(napi_env env, napi_value constructor, napi_value* instance) {
  t_constructing = true;
  const napi_status status = napi_new_instance(env, constructor, 0, nullptr, instance);
  t_constructing = false;
  return status;
}

napi_status wrap_native(napi_env env, napi_value instance, const ClassTag& tag,
                        std::shared_ptr<void> object, std::int64_t external_bytes) {
  EnvState* state = env_state(env);
  if (state == nullptr) return napi_generic_failure;
  auto wrapped = std::make_unique<WrappedNative>(WrappedNative{&tag, std::move(object)});
  const napi_status status =
      napi_wrap(env, instance, wrapped.get(), finalize_native, nullptr, &wrapped->wrap_ref);
  if (status != napi_ok) return status;
  state->live.emplace(wrapped.get(), &tag);
  std::int64_t total = 0;
  if (external_bytes > 0 && napi_adjust_external_memory(env, external_bytes, &total) == napi_ok) {
    wrapped->external_bytes = external_bytes;  // given back by the finalizer
  }
  wrapped.release();
  return napi_ok;
}

NapiResult<std::shared_ptr<void>> unwrap_native(napi_env env, napi_value receiver,
                                                const ClassTag& tag) {
  // Made only on failure: every call of a member unwraps its receiver.
  const auto refused = [&tag](napi_status status) {
    return napi_failure(status, std::string("Failed to unwrap exclusive reference of `") +
                                    tag.js_name + "` type from napi value");
  };
  void* data = nullptr;
  const napi_status status = napi_unwrap(env, receiver, &data);
  if (status != napi_ok) return refused(status);
  // Only a pointer this module wrapped, of this class, and not yet finalized is dereferenced;
  // a wrap made by another add-on, or of another class, is refused by address.
  EnvState* state = env_state(env);
  if (state != nullptr) {
    const auto it = state->live.find(static_cast<const WrappedNative*>(data));
    if (it != state->live.end() && it->second == &tag) {
      return static_cast<WrappedNative*>(data)->object;
    }
  }
  return refused(napi_invalid_arg);
}

napi_value registered_class(napi_env env, std::string_view js_name) {
  EnvState* state = env_state(env);
  if (state == nullptr) return nullptr;
  const auto it = state->classes.find(std::string(js_name));
  return it == state->classes.end() ? nullptr : it->second.value();
}

NapiResult<napi_value> make_registered_instance(napi_env env, const ClassTag& tag,
                                                std::shared_ptr<void> object) {
  const std::string name = tag.js_name;
  EnvState* state = env_state(env);
  const Reference* ref = nullptr;
  if (state != nullptr) {
    const auto it = state->classes.find(name);
    if (it != state->classes.end()) ref = &it->second;
  }
  if (ref == nullptr) {
    return napi_failure(napi_invalid_arg,
                        "The constructor of class `" + name + "` could not be found");
  }
  napi_value constructor = nullptr;
  napi_status status = napi_get_reference_value(env, ref->raw(), &constructor);
  if (status != napi_ok || constructor == nullptr) {
    return napi_failure(status == napi_ok ? napi_generic_failure : status,
                        "Failed to get constructor reference of class `" + name + "`");
  }
  napi_value instance = nullptr;
  status = new_instance(env, constructor, &instance);
  if (status != napi_ok) {
    return napi_failure(status, "Failed to construct class `" + name + "`");
  }
  status = wrap_native(env, instance, tag, std::move(object));
  if (status != napi_ok) {
    return napi_failure(status, "Failed to wrap native object of class `" + name + "`");
  }
  return instance;
}

}  // namespace trelvo::addon

// The module entry, called once per environment on its JavaScript thread.
extern "C" NAPI_MODULE_EXPORT napi_value napi_register_module_v1(napi_env env, napi_value exports) {
  using namespace trelvo::addon;
  const bool first = g_first_token.exchange(false, std::memory_order_acq_rel);
  if (!first) {
    while (!g_first_finished.load(std::memory_order_acquire)) std::this_thread::yield();
  }
  const std::uintptr_t registration = g_registrations.fetch_add(1, std::memory_order_relaxed);
  EnvState* state = nullptr;
  {
    auto owned = std::make_unique<EnvState>();
    owned->registration = registration;
    state = owned.get();
    std::lock_guard lock(g_envs_mu);
    g_envs.insert_or_assign(env, std::move(owned));
  }
  define_functions(env, exports);
  define_classes(env, exports, *state);
  // Made before the clean-up hook is added, so that the hook (run in reverse order of
  // addition) closes the gate before Node.js tears the function down. Without it every async
  // member throws at its start.
  if (g_dispatch != nullptr && create_calls(env, *state->gate) != napi_ok) {
    state->gate->calls = nullptr;
  }
  runtime_enter_environment();
  napi_add_env_cleanup_hook(env, env_cleanup, reinterpret_cast<void*>(registration));
  if (first) g_first_finished.store(true, std::memory_order_release);
  return exports;
}

extern "C" NAPI_MODULE_EXPORT int32_t node_api_module_get_api_version_v1() { return NAPI_VERSION; }
