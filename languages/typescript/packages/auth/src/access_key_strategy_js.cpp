/*
 * Builds the member table that lets JavaScript create the library's access-key strategy and ask it
 * for tokens. Create supplies the name, argument types and build step to call_static_factory, and
 * AccessKeyClass gives both members the same class tag.
 */
#include "access_key_strategy_js.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "access_key_strategy.hpp"
#include "static_factory.hpp"
#include "strategy_class.hpp"

namespace trelvo::addon {
namespace {

struct AccessKeyClass {
  using Strategy = auth::AccessKeyStrategy;
  // Built on first use, so it does not depend on static initialisation order.
  static const ClassTag& tag() {
    static const ClassTag kTag{"AccessKeyStrategy"};
    return kTag;
  }
};

// AccessKeyStrategy.create(workspaceOrn, accessKey): the ORN is checked before the key.
struct Create : AccessKeyClass {
  static constexpr const char* kName = "create";
  using Args = std::tuple<std::string, auth::SecretString>;

  static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(Args args,
                                                                       AsyncRuntime& runtime) {
    auto& [orn_text, key_text] = args;
    // The lambda gives up key_text by move, so it can serve only one build.
    return make_strategy_object<Strategy>(runtime, [&](const auth::StrategyContext& context) {
      return Strategy::create(orn_text, std::move(key_text), context);
    });
  }
};

}  // namespace

std::vector<MemberDescriptor> access_key_strategy_members() {
  return {
      static_method("create", call_static_factory<Create>),
      strategy_get_token<AccessKeyClass>(),
  };
}

}  // namespace trelvo::addon
