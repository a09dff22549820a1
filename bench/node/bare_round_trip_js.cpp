// A bench-only class BareRoundTrip: create() and two async members whose work does nothing,
// so a benchmark can compare getToken() with the cost of the pattern alone: roundTrip()
// spawns each call on the next runtime shard in turn, stickyRoundTrip() every call on the
// object's own shard (as the strategies do).
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <memory>

#include "async_member.hpp"
#include "module.hpp"

namespace trelvo::addon {
namespace {

const ClassTag kBareRoundTrip{"BareRoundTrip"};

struct Nothing {
  std::size_t shard;
};

struct StickyRoundTrip {
  using Native = Nothing;
  using Value = bool;
  static const ClassTag& tag() { return kBareRoundTrip; }
  static std::size_t shard(const Nothing& native) { return native.shard; }
  static boost::asio::awaitable<NapiResult<bool>> work(std::shared_ptr<Nothing>) { co_return true; }
  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, bool value) {
    napi_value out = nullptr;
    napi_get_boolean(env, value, &out);
    return out;
  }
};

struct RoundTrip : StickyRoundTrip {
  static std::size_t shard(const Nothing&) {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
  }
};

// JavaScript thread only.
napi_value create(napi_env env, napi_callback_info info) {
  std::size_t argc = 0;
  napi_value receiver = nullptr;
  napi_value instance = nullptr;
  if (napi_get_cb_info(env, info, &argc, nullptr, &receiver, nullptr) != napi_ok ||
      new_instance(env, receiver, &instance) != napi_ok ||
      wrap_native(env, instance, kBareRoundTrip,
                  std::make_shared<Nothing>(Nothing{with_runtime(
                      [](AsyncRuntime& runtime) { return runtime.shard_index(); })})) != napi_ok) {
    throw_error(env, {napi_generic_failure, "Failed to create BareRoundTrip"});
    return nullptr;
  }
  return instance;
}

const Registered kMembers = register_class_members(
    "BareRoundTrip",
    {static_method("create", create), instance_method("roundTrip", call_async_member<RoundTrip>),
     instance_method("stickyRoundTrip", call_async_member<StickyRoundTrip>)});
const Registered kClass = register_class("BareRoundTrip", "BareRoundTrip");

}  // namespace
}  // namespace trelvo::addon
