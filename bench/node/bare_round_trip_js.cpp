// A bench-only class BareRoundTrip: create() and roundTrip(), an async member whose work does
// nothing, so a benchmark can compare getToken() with the cost of the pattern alone.
#include <boost/asio/awaitable.hpp>
#include <memory>

#include "async_member.hpp"
#include "module.hpp"

namespace trelvo::addon {
namespace {

const ClassTag kBareRoundTrip{"BareRoundTrip"};

struct Nothing {};

struct RoundTrip {
  using Native = Nothing;
  using Value = bool;
  static const ClassTag& tag() { return kBareRoundTrip; }
  static boost::asio::awaitable<NapiResult<bool>> work(std::shared_ptr<Nothing>) { co_return true; }
  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, bool value) {
    napi_value out = nullptr;
    napi_get_boolean(env, value, &out);
    return out;
  }
};

// JavaScript thread only.
napi_value create(napi_env env, napi_callback_info info) {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_value instance = nullptr;
  if (napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr) != napi_ok ||
      new_instance(env, receiver, &instance) != napi_ok ||
      wrap_native(env, instance, kBareRoundTrip, std::make_shared<Nothing>()) != napi_ok) {
    throw_error(env, {napi_generic_failure, "Failed to create BareRoundTrip"});
    return nullptr;
  }
  return instance;
}

const Registered kMembers = register_class_members(
    "BareRoundTrip",
    {static_method("create", create), instance_method("roundTrip", call_async_member<RoundTrip>)});
const Registered kClass = register_class("BareRoundTrip", "BareRoundTrip");

}  // namespace
}  // namespace trelvo::addon
