#include "oidc_federation_strategy_js.hpp"

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "js_callback.hpp"
#include "js_identity_token_source.hpp"
#include "js_token_store.hpp"
#include "oidc_federation_strategy.hpp"
#include "static_factory.hpp"
#include "strategy_class.hpp"

namespace trelvo::addon {
namespace {

using GetJwtArg = JsCallbackArg<CallbackKind::kGetJwt>;
using LoadArg = JsCallbackArg<CallbackKind::kLoad>;
using SaveArg = JsCallbackArg<CallbackKind::kSave>;

struct OidcClass {
  using Strategy = auth::OidcFederationStrategy;
  static const ClassTag& tag() {
    static const ClassTag kTag{"OidcFederationStrategy"};
    return kTag;
  }
};

// The library construction of both factories: the store absent or the JavaScript one; "" as
// the endpoint counts as none there. A failure drops the callbacks at once.
auth::Result<std::shared_ptr<StrategyObject<auth::OidcFederationStrategy>>> build(
    const std::string& orn, GetJwtArg get_jwt, auth::SharedTokenStore store,
    const std::optional<std::string>& endpoint, AsyncRuntime& runtime) {
  auto source = std::make_shared<JsIdentityTokenSource>(std::move(get_jwt.callback));
  std::optional<std::string_view> endpoint_text;
  if (endpoint) endpoint_text = *endpoint;
  return make_strategy_object<auth::OidcFederationStrategy>(
      runtime, [&](const auth::StrategyContext& context) {
        return auth::OidcFederationStrategy::create_with_store(
            orn, std::move(source), std::move(store), endpoint_text, context);
      });
}

// OidcFederationStrategy.create(workspaceOrn, getJwt, endpoint?): no store.
struct Create : OidcClass {
  static constexpr const char* kName = "create";
  using Args = std::tuple<std::string, GetJwtArg, std::optional<std::string>>;

  static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(Args args,
                                                                       AsyncRuntime& runtime) {
    auto& [orn, get_jwt, endpoint] = args;
    return addon::build(orn, std::move(get_jwt), auth::SharedTokenStore(), endpoint, runtime);
  }
};

// OidcFederationStrategy.createWithStore(workspaceOrn, getJwt, load, save, endpoint?): the
// token kept by the JavaScript load and save callbacks.
struct CreateWithStore : OidcClass {
  static constexpr const char* kName = "createWithStore";
  using Args = std::tuple<std::string, GetJwtArg, LoadArg, SaveArg, std::optional<std::string>>;

  static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(Args args,
                                                                       AsyncRuntime& runtime) {
    auto& [orn, get_jwt, load, save, endpoint] = args;
    auth::SharedTokenStore store(
        std::make_shared<JsTokenStore>(std::move(load.callback), std::move(save.callback)));
    return addon::build(orn, std::move(get_jwt), std::move(store), endpoint, runtime);
  }
};

}  // namespace

std::vector<MemberDescriptor> oidc_federation_strategy_members() {
  return {
      static_method("create", call_static_factory<Create>),
      static_method("createWithStore", call_static_factory<CreateWithStore>),
      strategy_get_token<OidcClass>(),
  };
}

}  // namespace trelvo::addon
