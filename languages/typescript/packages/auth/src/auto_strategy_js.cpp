#include "auto_strategy_js.hpp"

#include <node_api.h>

#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "auto_strategy.hpp"
#include "convert.hpp"
#include "static_factory.hpp"
#include "strategy_class.hpp"

namespace trelvo::addon {
namespace {

struct AutoClass {
  using Strategy = auth::AutoStrategy;
  static const ClassTag& tag() {
    static const ClassTag kTag{"AutoStrategy"};
    return kTag;
  }
};

// AutoStrategyOptions: only `undefined` counts as an absent field.
struct Options {
  std::optional<auth::SecretString> access_key;
  std::optional<std::string> workspace_orn;
};

NapiError on_field(NapiError error, const char* field) {
  error.message += " on AutoStrategyOptions.";
  error.message += field;
  return error;
}

// One field of the options object, read with the host's property access (a getter runs; its
// exception stays pending and is the one thrown).
// JavaScript thread only.
template <class T, class Convert>
NapiResult<std::optional<T>> read_field(napi_env env, napi_value object, const char* field,
                                        Convert convert) {
  napi_value value = nullptr;
  napi_status status = napi_get_named_property(env, object, field, &value);
  if (status != napi_ok) {
    return auth::unexpected<NapiError>(on_field(
        NapiError{status, std::string("Failed to get property with field `") + field + "`"},
        field));
  }
  napi_valuetype type = napi_undefined;
  status = napi_typeof(env, value, &type);
  if (status != napi_ok) {
    return auth::unexpected<NapiError>(
        on_field(NapiError{status, "Failed to get the type of a property"}, field));
  }
  if (type == napi_undefined) return std::optional<T>();
  auto converted = convert(env, value);
  if (!converted) return auth::unexpected<NapiError>(on_field(std::move(converted).error(), field));
  return std::optional<T>(std::move(*converted));
}

// AutoStrategy.detect(options?).
struct Detect : AutoClass {
  static constexpr const char* kName = "detect";
  using Args = std::tuple<Options>;

  // undefined or null: no options; any other value is read as an object (a primitive as its
  // wrapper object, which has neither field): accessKey first, then workspaceOrn.
  // JavaScript thread only.
  static NapiResult<Args> convert(napi_env env, const napi_value* argv) {
    napi_valuetype type = napi_undefined;
    napi_status status = napi_typeof(env, argv[0], &type);
    if (status != napi_ok) return napi_failure(status, "Failed to get the type of an argument");
    if (type == napi_undefined || type == napi_null) return Args{};
    napi_value object = nullptr;
    status = napi_coerce_to_object(env, argv[0], &object);
    if (status != napi_ok) return napi_failure(status, "Failed to read AutoStrategyOptions");
    auto key = read_field<auth::SecretString>(env, object, "accessKey", to_secret_string_arg);
    if (!key) return auth::unexpected<NapiError>(std::move(key).error());
    auto orn = read_field<std::string>(env, object, "workspaceOrn", to_string_arg);
    if (!orn) return auth::unexpected<NapiError>(std::move(orn).error());
    return Args{Options{std::move(*key), std::move(*orn)}};
  }

  static auth::Result<std::shared_ptr<StrategyObject<Strategy>>> build(Args args,
                                                                       AsyncRuntime& runtime) {
    Options& options = std::get<0>(args);
    auth::AutoStrategyBuilder builder;
    if (options.workspace_orn) {
      if (auto set = builder.with_workspace_orn(*options.workspace_orn); !set) {
        return auth::unexpected(std::move(set).error());
      }
    }
    if (options.access_key) builder.with_access_key(std::move(*options.access_key));
    return make_strategy_object<Strategy>(runtime, [&](const auth::StrategyContext& context) {
      return std::move(builder).detect(context);
    });
  }
};

}  // namespace

std::vector<MemberDescriptor> auto_strategy_members() {
  return {
      static_method("detect", call_static_factory<Detect>),
      strategy_get_token<AutoClass>(),
  };
}

}  // namespace trelvo::addon
