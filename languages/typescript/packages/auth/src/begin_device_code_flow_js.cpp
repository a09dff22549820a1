#include "begin_device_code_flow_js.hpp"

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "async_member.hpp"
#include "device_code/mod.hpp"
#include "device_code_record.hpp"
#include "device_code_result_js.hpp"
#include "identifiers.hpp"
#include "js_error.hpp"

namespace trelvo::addon {

namespace {

struct BeginDeviceCodeFlow {
  // region, then clientId: both strings, converted on the JavaScript thread.
  using Args = std::tuple<std::string, std::string>;
  using Value = std::shared_ptr<DeviceCodeRecord>;

  // The region is checked in the task, so a bad one rejects the Promise; then the start,
  // with a client of its own on this task's shard and nothing else configured.
  static boost::asio::awaitable<NapiResult<Value>> work(Args args) {
    auto& [region_text, client_id] = args;
    auto region = auth::Region::parse(region_text);
    if (!region) {
      co_return auth::unexpected<NapiError>(
          to_js_error(auth::AuthError::unsupported_region(std::move(region).error())));
    }
    auth::DeviceCodeConfig config{.region = *region,
                                  .client_id = std::move(client_id),
                                  .base_url = std::nullopt,
                                  .config_path = std::nullopt,
                                  .device_identity = std::nullopt};
    const auth::StrategyContext context =
        device_flow_context(co_await boost::asio::this_coro::executor);
    auto flow = co_await auth::DeviceCodeFlow::start(std::move(config), context);
    if (!flow) co_return auth::unexpected<NapiError>(to_js_error(std::move(flow).error()));
    co_return std::make_shared<DeviceCodeRecord>(std::move(*flow));
  }

  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, Value record) {
    return make_registered_instance(env, device_code_result_tag(), std::move(record));
  }
};

}  // namespace

napi_value begin_device_code_flow(napi_env env, napi_callback_info info) {
  return call_async_function<BeginDeviceCodeFlow>(env, info);
}

}  // namespace trelvo::addon
