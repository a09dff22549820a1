#include "device_code_result_js.hpp"

#include <boost/asio/this_coro.hpp>
#include <memory>
#include <string_view>
#include <utility>

#include "async_member.hpp"
#include "clock.hpp"
#include "device_code/browser.hpp"
#include "device_code/mod.hpp"
#include "device_code_record.hpp"
#include "js_error.hpp"
#include "js_value.hpp"

namespace trelvo::addon {

const ClassTag& device_code_result_tag() {
  static const ClassTag kTag{"DeviceCodeResult"};
  return kTag;
}

namespace {

// The record behind `this`, or the unwrap error thrown (nullptr).
// JavaScript thread only.
std::shared_ptr<DeviceCodeRecord> record_of(napi_env env, napi_callback_info info) {
  auto self = read_call(env, info, 0, nullptr);
  if (throw_failure(env, self)) return nullptr;
  auto native = unwrap_native(env, *self, device_code_result_tag());
  if (throw_failure(env, native)) return nullptr;
  return std::static_pointer_cast<DeviceCodeRecord>(std::move(*native));
}

// The getters read the record's own copies, without the flow lock, so they answer the same
// before, during and after polling.
// JavaScript thread only.
template <const std::string DeviceCodeRecord::*Field>
napi_value text_getter(napi_env env, napi_callback_info info) {
  auto record = record_of(env, info);
  if (!record) return nullptr;
  auto value = make_string(env, (*record).*Field);
  if (throw_failure(env, value)) return nullptr;
  return *value;
}

// JavaScript thread only.
napi_value get_expires_in(napi_env env, napi_callback_info info) {
  auto record = record_of(env, info);
  if (!record) return nullptr;
  napi_value value = nullptr;
  const napi_status status = napi_create_double(env, record->expires_in, &value);
  if (throw_failure(env, check(status, "Failed to create a number"))) return nullptr;
  return value;
}

// openInBrowser(): holds the flow lock while the launcher runs, on this thread.
// JavaScript thread only.
napi_value open_in_browser_js(napi_env env, napi_callback_info info) {
  auto record = record_of(env, info);
  if (!record) return nullptr;
  auth::Result<bool> opened = false;
  try {
    opened = record->flow.with_flow([](const auth::DeviceCodeFlow& flow) {
      return auth::open_in_browser(flow.verification_uri_complete());
    });
  } catch (...) {
    // The launcher could not be started (out of memory); no exception may reach Node-API.
    // The flow lock is poisoned from now on.
    opened = false;
  }
  if (!opened) {
    throw_error(env, to_js_error(std::move(opened).error()));
    return nullptr;
  }
  napi_value value = nullptr;
  const napi_status status = napi_get_boolean(env, *opened, &value);
  if (throw_failure(env, check(status, "Failed to create a boolean"))) return nullptr;
  return value;
}

struct PollForToken {
  using Native = DeviceCodeRecord;
  using Value = auth::PollForTokenResult;

  static const ClassTag& tag() { return device_code_result_tag(); }

  // Takes the flow (once: the record is consumed even if the polling then fails), then polls
  // with a client of its own on this task's shard.
  static boost::asio::awaitable<NapiResult<Value>> work(std::shared_ptr<Native> record) {
    auto flow = record->flow.take();
    if (!flow) co_return auth::unexpected<NapiError>(to_js_error(std::move(flow).error()));
    const auth::StrategyContext context =
        device_flow_context(co_await boost::asio::this_coro::executor);
    auto token = co_await auth::DeviceCodeFlow::poll_for_token(std::move(*flow), context);
    if (!token) co_return auth::unexpected<NapiError>(to_js_error(std::move(token).error()));
    co_return Value::from_token(*token, auth::default_clock()->now());
  }

  static NapiResult<napi_value> to_js(napi_env env, Value result) {
    return make_number_object(env,
                              {{"expiresAt", result.expires_at}, {"expiresIn", result.expires_in}});
  }
};

}  // namespace

std::vector<MemberDescriptor> device_code_result_members() {
  return {
      instance_getter("userCode", text_getter<&DeviceCodeRecord::user_code>),
      instance_getter("verificationUri", text_getter<&DeviceCodeRecord::verification_uri>),
      instance_getter("verificationUriComplete",
                      text_getter<&DeviceCodeRecord::verification_uri_complete>),
      instance_getter("expiresIn", get_expires_in),
      instance_method("openInBrowser", open_in_browser_js),
      instance_method("pollForToken", call_async_member<PollForToken>),
  };
}

}  // namespace trelvo::addon
