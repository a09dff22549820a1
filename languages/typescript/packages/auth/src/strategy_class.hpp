// The shape every strategy class shares: each instance wraps one StrategyObject (the library
// strategy and the runtime shard its I/O and all its calls run on), and getToken() resolves to
// the token object of the strategy's get_token(), refusing a receiver of any other class.
//
// Usage, in the class's own file:
//
//   struct OidcClass {
//     using Strategy = auth::OidcFederationStrategy;   // has awaitable<Result<DecodedToken>>
//     get_token() static const ClassTag& tag() { static const ClassTag t{"OidcFederationStrategy"};
//     return t; }
//   };
//   struct Create : OidcClass {                 // a static factory (static_factory.hpp)
//     static constexpr const char* kName = "create";
//     using Args = std::tuple<std::string, JsCallbackArg, std::optional<std::string>>;
//     static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(Args args,
//                                                                          AsyncRuntime& rt) {
//       return make_strategy_object<Strategy>(rt, [&](const auth::StrategyContext& context) {
//         return Strategy::create(..., context);    // auth::Result<Strategy>
//       });
//     }
//   };
//   std::vector<MemberDescriptor> oidc_members() {
//     return {static_method("create", call_static_factory<Create>), ...,
//             strategy_get_token<OidcClass>()};
//   }
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "async_member.hpp"
#include "async_runtime.hpp"
#include "js_error.hpp"
#include "js_token.hpp"
#include "module.hpp"
#include "strategy_context.hpp"

namespace trelvo::addon {

// What a live strategy is reported to cost outside the JavaScript heap, from the start: a
// program that makes many strategies and drops them sees them collected, and their pooled
// connections closed, long before it runs out of memory or descriptors. Sized when each
// client parsed its own trust store (about 0.9 MiB after a request); with the store shared by
// the process a strategy holds about 100 KiB after a request, so this errs on the side of
// collecting sooner.
inline constexpr std::int64_t kStrategyExternalBytes = 1024 * 1024;

template <class Strategy>
struct StrategyObject {
  static constexpr std::int64_t kExternalBytes = kStrategyExternalBytes;

  std::size_t shard;  // the runtime shard of the strategy's I/O and of its calls' tasks
  Strategy strategy;
};

// Builds the strategy with make(context of a fresh shard) -> auth::Result<Strategy>, inside
// the runtime's context (a factory's build()). The context carries the shard's executor, the
// runtime's blocking pool and the default clock and timer.
template <class Strategy, class Make>
auth::Result<std::shared_ptr<StrategyObject<Strategy>>> make_strategy_object(AsyncRuntime& runtime,
                                                                             Make&& make) {
  const std::size_t shard = runtime.shard_index();
  const auth::StrategyContext context = auth::StrategyContext::on_shard(runtime, shard);
  auth::Result<Strategy> strategy = std::forward<Make>(make)(context);
  if (!strategy) return auth::unexpected(std::move(strategy).error());
  return std::make_shared<StrategyObject<Strategy>>(
      StrategyObject<Strategy>{shard, std::move(*strategy)});
}

// getToken() of a strategy class: the async member over the wrapped strategy's get_token().
// A strategy that publishes its fresh cached token (fresh_cached_token(), read without a lock)
// is answered on the JavaScript thread without a task while it has one.
template <class Class>
struct StrategyGetToken : Class {
  using Native = StrategyObject<typename Class::Strategy>;
  using Value = auth::DecodedToken;

  static std::size_t shard(const Native& native) { return native.shard; }

  // JavaScript thread only.
  static std::optional<NapiResult<napi_value>> now(napi_env env, const Native& native) {
    if constexpr (requires { native.strategy.fresh_cached_token(); }) {
      if (std::shared_ptr<const auth::DecodedToken> fresh = native.strategy.fresh_cached_token()) {
        return JsToken::to_js(env, *fresh);
      }
    }
    return std::nullopt;
  }

  static boost::asio::awaitable<NapiResult<auth::DecodedToken>> work(
      std::shared_ptr<Native> native) {
    auto decoded = co_await native->strategy.get_token();
    if (!decoded) co_return auth::unexpected<NapiError>(to_js_error(std::move(decoded).error()));
    co_return std::move(*decoded);
  }
};

template <class Class>
MemberDescriptor strategy_get_token() {
  return instance_method("getToken", call_async_member<StrategyGetToken<Class>>);
}

}  // namespace trelvo::addon
