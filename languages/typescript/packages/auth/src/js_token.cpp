#include "js_token.hpp"

#include "error.hpp"
#include "js_error.hpp"

namespace trelvo::addon {
namespace {

// JavaScript thread only.
NapiResult<void> set_string(napi_env env, napi_value object, const char* key,
                            std::string_view text) {
  auto value = make_string(env, text);
  if (!value) return auth::unexpected<NapiError>(std::move(value).error());
  return check(napi_set_named_property(env, object, key, *value),
               std::string("Failed to set property `") + key + "`");
}

}  // namespace

NapiResult<JsToken> JsToken::from_decoded(auth::DecodedToken decoded) {
  const auth::DecodedClaims* claims = decoded.decoded_claims();
  if (claims == nullptr) {
    return auth::unexpected<NapiError>(
        to_js_error(auth::AuthError::invalid_token(*decoded.claims_failure())));
  }
  JsToken record;
  record.subject = claims->sub;
  record.workspace_id = claims->workspace.to_string();
  record.issuer = claims->iss.href();
  record.services.reserve(claims->services.size());
  for (const auto& [kind, url] : claims->services) {
    record.services.emplace_back(auth::service_kind_key(kind), url.href());
  }
  record.token = std::move(decoded.token);
  return record;
}

NapiResult<napi_value> JsToken::to_js(napi_env env, JsToken record) {
  napi_value object = nullptr;
  napi_value services = nullptr;
  if (auto status = napi_create_object(env, &object); status != napi_ok) {
    return napi_failure(status, "Failed to create the token object");
  }
  const std::pair<const char*, std::string_view> fields[] = {
      {"token", record.token.reveal()},
      {"subject", record.subject},
      {"workspaceId", record.workspace_id},
      {"issuer", record.issuer},
  };
  for (const auto& [key, text] : fields) {
    if (auto step = set_string(env, object, key, text); !step) {
      return auth::unexpected<NapiError>(std::move(step).error());
    }
  }
  if (auto status = napi_create_object(env, &services); status != napi_ok) {
    return napi_failure(status, "Failed to create the services object");
  }
  for (const auto& [name, url] : record.services) {
    const std::string key(name);
    if (auto step = set_string(env, services, key.c_str(), url); !step) {
      return auth::unexpected<NapiError>(std::move(step).error());
    }
  }
  if (auto status = napi_set_named_property(env, object, "services", services); status != napi_ok) {
    return napi_failure(status, "Failed to set property `services`");
  }
  return object;
}

}  // namespace trelvo::addon
