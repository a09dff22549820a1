// Static factories: a static method that converts its arguments, builds a native object inside
// the runtime's context, and returns a new instance of the class it was called on wrapping it.
// Everything runs on the JavaScript thread before the call returns; every failure is thrown.
//
// Usage. A factory is a policy struct; its callback is call_static_factory<Policy>:
//
//   struct Create : AccessKeyClass {          // tag(): the class whose objects it makes
//     static constexpr const char* kName = "create";                 // used in its messages
//     using Args = std::tuple<std::string, auth::SecretString>;      // ArgConverter, in order
//     // optional, in place of ArgConverter:
//     //   static NapiResult<Args> convert(napi_env env, const napi_value* argv);
//     static auth::Result<std::shared_ptr<Native>> build(Args args, AsyncRuntime& runtime);
//   };
//   static_method("create", call_static_factory<Create>)
//
// In order: `this` and the arguments (missing ones undefined, extra ones ignored); the
// arguments converted in position order, the first failure thrown; build() under the runtime
// lock (an AuthError is thrown as its to_js_error payload; what was converted is released);
// the instance made through `this` under the construction flag ("Failed to create instance of
// class `<kName>`"), then the object wrapped into it ("Failed to initialize class `<kName>`"),
// reporting the object's external_bytes_of (module.hpp).
// A native object built but not wrapped is released before the error is thrown.
#pragma once

#include <node_api.h>

#include <cstdint>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>

#include "async_runtime.hpp"
#include "convert.hpp"
#include "js_error.hpp"
#include "module.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

namespace detail {
// Makes the instance through constructor and wraps object into it.
// JavaScript thread only.
NapiResult<napi_value> instantiate_from_factory(napi_env env, napi_value constructor,
                                                const ClassTag& tag, const char* factory_name,
                                                std::shared_ptr<void> object,
                                                std::int64_t external_bytes);
}  // namespace detail

// The JavaScript callback of a static factory.
// JavaScript thread only.
template <class Factory>
napi_value call_static_factory(napi_env env, napi_callback_info info) {
  using Args = typename PolicyArgs<Factory>::type;
  PolicyArgv<Factory> argv{};
  auto receiver = read_call(env, info, std::tuple_size_v<Args>, argv.data());
  if (throw_failure(env, receiver)) return nullptr;
  auto args = convert_policy_args<Factory>(env, argv.data());
  if (throw_failure(env, args)) return nullptr;
  // The library construction may build HTTP clients on the runtime: it runs under the
  // runtime lock, so the runtime stays put.
  auto object = with_runtime(
      [&](AsyncRuntime& runtime) { return Factory::build(std::move(*args), runtime); });
  if (!object) {
    throw_error(env, to_js_error(std::move(object).error()));
    return nullptr;
  }
  using Object = typename std::remove_cvref_t<decltype(*object)>::element_type;
  auto instance = detail::instantiate_from_factory(env, *receiver, Factory::tag(), Factory::kName,
                                                   std::move(*object), external_bytes_of<Object>());
  if (throw_failure(env, instance)) return nullptr;
  return *instance;
}

}  // namespace trelvo::addon
