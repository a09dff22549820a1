#include "device_session_strategy_js.hpp"

#include <memory>
#include <utility>

#include "device_session_strategy.hpp"
#include "static_factory.hpp"
#include "strategy_class.hpp"
#include "token_store.hpp"

namespace trelvo::addon {
namespace {

struct DeviceSessionClass {
  using Strategy = auth::DeviceSessionStrategy;
  static const ClassTag& tag() {
    static const ClassTag kTag{"DeviceSessionStrategy"};
    return kTag;
  }
};

// DeviceSessionStrategy.fromProfile(): the current workspace of the configuration directory.
// Unlike AutoStrategy.detect, a configuration directory that cannot be found is a StoreError.
struct FromProfile : DeviceSessionClass {
  static constexpr const char* kName = "fromProfile";

  static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(std::tuple<>,
                                                                       AsyncRuntime& runtime) {
    auto dir = auth::config_dir();
    if (!dir) return auth::unexpected(auth::AuthError::store_error(std::move(dir).error()));
    return make_strategy_object<Strategy>(runtime, [&](const auth::StrategyContext& context) {
      return Strategy::from_profile(
          auth::DeviceSessionStrategyConfig{
              .base_url = std::nullopt,
              .source = auth::ProfileSource{auth::ProfileSource::ConfigDir{std::move(*dir)}},
              .transport = nullptr},
          context);
    });
  }
};

}  // namespace

std::vector<MemberDescriptor> device_session_strategy_members() {
  return {
      static_method("fromProfile", call_static_factory<FromProfile>),
      strategy_get_token<DeviceSessionClass>(),
  };
}

}  // namespace trelvo::addon
