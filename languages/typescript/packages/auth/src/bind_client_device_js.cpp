#include "bind_client_device_js.hpp"

#include <boost/asio/this_coro.hpp>
#include <utility>

#include "async_member.hpp"
#include "js_error.hpp"
#include "js_value.hpp"

namespace trelvo::addon {
namespace {

// Runs on a runtime worker; the binding's own HTTPS client does its I/O on that worker too.
struct BindClientDevice {
  using Value = Undefined;

  static boost::asio::awaitable<NapiResult<Value>> work() {
    // A binding takes no lock, so the blocking pool is never used: the task's own executor
    // serves for both.
    const auto executor = co_await boost::asio::this_coro::executor;
    const auth::DeviceClient client(auth::StrategyContext::with_defaults(executor, executor));
    auto bound = co_await client.bind_device();
    if (!bound) co_return auth::unexpected(device_client_error_to_js(std::move(bound).error()));
    co_return Undefined{};
  }
};

}  // namespace

NapiError device_client_error_to_js(auth::DeviceClientError error) {
  return to_js_error(auth::to_auth_error(std::move(error)));
}

napi_value bind_client_device(napi_env env, napi_callback_info info) {
  return call_async_function<BindClientDevice>(env, info);
}

}  // namespace trelvo::addon
