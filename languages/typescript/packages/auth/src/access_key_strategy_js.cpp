#include "access_key_strategy_js.hpp"

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <utility>

#include "access_key_strategy.hpp"
#include "async_member.hpp"
#include "async_runtime.hpp"
#include "convert.hpp"
#include "js_error.hpp"
#include "js_token.hpp"
#include "strategy_context.hpp"

namespace trelvo::addon {
namespace {

const ClassTag kAccessKeyStrategy{"AccessKeyStrategy"};
constexpr const char* kFactoryName = "create";

// The wrapped object: the strategy and the runtime shard its I/O and all its calls run on.
struct Wrapped {
  std::size_t shard;
  auth::AccessKeyStrategy strategy;
};

// The library construction (the ORN is checked before the key).
auth::Result<std::shared_ptr<Wrapped>> build(const std::string& orn_text,
                                             auth::SecretString key_text, AsyncRuntime& runtime) {
  // The strategy's HTTPS client runs its I/O on the shard of its calls.
  const std::size_t shard = runtime.shard_index();
  auto strategy = auth::AccessKeyStrategy::create(orn_text, std::move(key_text),
                                                  auth::StrategyContext::on_shard(runtime, shard));
  if (!strategy) return auth::unexpected(std::move(strategy).error());
  return std::make_shared<Wrapped>(Wrapped{shard, std::move(*strategy)});
}

// AccessKeyStrategy.create(workspaceOrn, accessKey).
// JavaScript thread only.
napi_value create(napi_env env, napi_callback_info info) {
  std::size_t argc = 2;
  napi_value args[2] = {nullptr, nullptr};
  napi_value receiver = nullptr;
  napi_status status = napi_get_cb_info(env, info, &argc, args, &receiver, nullptr);
  if (status != napi_ok) {
    throw_error(env, {status, "Failed to initialize napi function call."});
    return nullptr;
  }
  auto orn = to_string_arg(env, args[0]);
  if (!orn) {
    throw_error(env, orn.error());
    return nullptr;
  }
  auto key = to_secret_string_arg(env, args[1]);
  if (!key) {
    throw_error(env, key.error());
    return nullptr;
  }
  // Library construction runs under the runtime lock, so the runtime it may use stays put.
  auto strategy =
      with_runtime([&](AsyncRuntime& runtime) { return build(*orn, std::move(*key), runtime); });
  if (!strategy) {
    throw_error(env, to_js_error(std::move(strategy).error()));
    return nullptr;
  }
  napi_value instance = nullptr;
  status = new_instance(env, receiver, &instance);
  if (status != napi_ok) {
    throw_error(env,
                {status, std::string("Failed to create instance of class `") + kFactoryName + "`"});
    return nullptr;
  }
  status = wrap_native(env, instance, kAccessKeyStrategy, std::move(*strategy));
  if (status != napi_ok) {
    throw_error(env, {status, std::string("Failed to initialize class `") + kFactoryName + "`"});
    return nullptr;
  }
  return instance;
}

struct GetToken {
  using Native = Wrapped;
  using Value = JsToken;

  static const ClassTag& tag() { return kAccessKeyStrategy; }
  static std::size_t shard(const Native& native) { return native.shard; }

  static boost::asio::awaitable<NapiResult<JsToken>> work(std::shared_ptr<Native> native) {
    auto decoded = co_await native->strategy.get_token();
    if (!decoded) co_return auth::unexpected<NapiError>(to_js_error(std::move(decoded).error()));
    co_return JsToken::from_decoded(std::move(*decoded));
  }

  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, JsToken token) {
    return JsToken::to_js(env, std::move(token));
  }
};

}  // namespace

std::vector<MemberDescriptor> access_key_strategy_members() {
  return {
      static_method("create", create),
      instance_method("getToken", call_async_member<GetToken>),
  };
}

}  // namespace trelvo::addon
