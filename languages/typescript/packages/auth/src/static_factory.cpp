#include "static_factory.hpp"

#include <string>

namespace trelvo::addon::detail {

NapiResult<napi_value> instantiate_from_factory(napi_env env, napi_value constructor,
                                                const ClassTag& tag, const char* factory_name,
                                                std::shared_ptr<void> object,
                                                std::int64_t external_bytes) {
  napi_value instance = nullptr;
  napi_status status = new_instance(env, constructor, &instance);
  if (status != napi_ok) {
    return napi_failure(status,
                        std::string("Failed to create instance of class `") + factory_name + "`");
  }
  status = wrap_native(env, instance, tag, std::move(object), external_bytes);
  if (status != napi_ok) {
    return napi_failure(status, std::string("Failed to initialize class `") + factory_name + "`");
  }
  return instance;
}

}  // namespace trelvo::addon::detail
