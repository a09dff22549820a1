// The module's load-time registrations, in one translation unit so that they run in the order
// they are written here (the order across translation units is unspecified). The module entry
// reads the tables they fill.
//
// Load order:
//   1. Node-API loader: none on this platform; the dynamic linker resolves the napi_* symbols
//      from the host process when Node.js loads the module.
//   2-5. member tables of DeviceCodeResult, AccessKeyStrategy, DeviceSessionStrategy,
//      OidcFederationStrategy;
//   6-10. classes DeviceCodeResult, OidcFederationStrategy, AccessKeyStrategy,
//      DeviceSessionStrategy, AutoStrategy;
//   11-12. functions bindClientDevice, beginDeviceCodeFlow;
//   13. member table of AutoStrategy.
// Only classes and functions whose members exist are registered.
#include "access_key_strategy_js.hpp"
#include "module.hpp"

namespace trelvo::addon {
namespace {

const Registered kAccessKeyStrategyMembers =
    register_class_members("AccessKeyStrategy", access_key_strategy_members());

const Registered kAccessKeyStrategyClass = register_class("AccessKeyStrategy", "AccessKeyStrategy");

}  // namespace
}  // namespace trelvo::addon
