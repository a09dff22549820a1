#include "js_value.hpp"

#include <string>

namespace trelvo::addon {

NapiResult<napi_value> to_js_value(napi_env env, Undefined) {
  napi_value value = nullptr;
  const napi_status status = napi_get_undefined(env, &value);
  if (status != napi_ok) return napi_failure(status, "Failed to get undefined");
  return value;
}

NapiResult<napi_value> make_number_object(
    napi_env env, std::initializer_list<std::pair<const char*, double>> fields) {
  napi_value object = nullptr;
  napi_status status = napi_create_object(env, &object);
  if (status != napi_ok) return napi_failure(status, "Failed to create an object");
  for (const auto& [key, number] : fields) {
    napi_value value = nullptr;
    status = napi_create_double(env, number, &value);
    if (status == napi_ok) status = napi_set_named_property(env, object, key, value);
    if (status != napi_ok) {
      return napi_failure(status, std::string("Failed to set property `") + key + "`");
    }
  }
  return object;
}

}  // namespace trelvo::addon
