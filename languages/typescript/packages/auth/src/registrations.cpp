// The module's load-time registrations, in one translation unit so that they run in the order
// they are written here (the order across translation units is unspecified). The module entry
// reads the tables they fill.
//
// Order: the member tables of the classes, then the classes themselves, then the module
// functions, then the member table of AutoStrategy (the classes' members merge into their
// entries in the order their registrations run). There is no Node-API loader on this platform:
// the dynamic linker resolves the napi_* symbols from the host process when Node.js loads the
// module.
#include "access_key_strategy_js.hpp"
#include "auto_strategy_js.hpp"
#include "begin_device_code_flow_js.hpp"
#include "bind_client_device_js.hpp"
#include "device_code_result_js.hpp"
#include "device_session_strategy_js.hpp"
#include "module.hpp"
#include "oidc_federation_strategy_js.hpp"

namespace trelvo::addon {
namespace {

const Registered kDeviceCodeResultMembers =
    register_class_members("DeviceCodeResult", device_code_result_members());
const Registered kAccessKeyStrategyMembers =
    register_class_members("AccessKeyStrategy", access_key_strategy_members());
const Registered kDeviceSessionStrategyMembers =
    register_class_members("DeviceSessionStrategy", device_session_strategy_members());
const Registered kOidcFederationStrategyMembers =
    register_class_members("OidcFederationStrategy", oidc_federation_strategy_members());

const Registered kDeviceCodeResultClass = register_class("DeviceCodeResult", "DeviceCodeResult");
const Registered kOidcFederationStrategyClass =
    register_class("OidcFederationStrategy", "OidcFederationStrategy");
const Registered kAccessKeyStrategyClass = register_class("AccessKeyStrategy", "AccessKeyStrategy");
const Registered kDeviceSessionStrategyClass =
    register_class("DeviceSessionStrategy", "DeviceSessionStrategy");
const Registered kAutoStrategyClass = register_class("AutoStrategy", "AutoStrategy");

const Registered kBindClientDevice =
    register_module_function("bindClientDevice", "bind_client_device", bind_client_device);
const Registered kBeginDeviceCodeFlow = register_module_function(
    "beginDeviceCodeFlow", "begin_device_code_flow", begin_device_code_flow);

const Registered kAutoStrategyMembers =
    register_class_members("AutoStrategy", auto_strategy_members());

}  // namespace
}  // namespace trelvo::addon
