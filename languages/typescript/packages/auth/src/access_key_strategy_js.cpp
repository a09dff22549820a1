#include "access_key_strategy_js.hpp"

#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "access_key_strategy.hpp"
#include "static_factory.hpp"
#include "strategy_class.hpp"
#include "strategy_context.hpp"

namespace trelvo::addon {
namespace {

struct AccessKeyClass {
  using Strategy = auth::AccessKeyStrategy;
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
    // The strategy's HTTPS client runs its I/O on the shard of its calls.
    return make_strategy_object<Strategy>(runtime, [&](const auto& executor) {
      return Strategy::create(
          orn_text, std::move(key_text),
          auth::StrategyContext::with_defaults(executor, runtime.blocking_executor()));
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
