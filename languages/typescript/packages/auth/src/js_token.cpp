#include "js_token.hpp"

#include <cstdint>
#include <memory>

#include "error.hpp"
#include "js_error.hpp"
#include "module.hpp"

namespace trelvo::addon {
namespace {

// Compiled once per environment: given one token's texts it returns the function that builds
// that token's object, so that each call makes the two objects with the shape every token
// object shares and the strings made once for the token.
constexpr std::string_view kBuilderSource =
    R"js((function (token, subject, workspaceId, issuer, names, urls) {
  return function () {
    const services = {};
    for (let i = 0; i < names.length; i++) services[names[i]] = urls[i];
    return { token, subject, workspaceId, issuer, services };
  };
}))js";

// One environment's builders: the compiled one, and the one of its last token.
// JavaScript thread only.
struct TokenBuilders : EnvExtension {
  Reference maker;
  std::shared_ptr<const auth::DecodedToken::Claims> key;  // the token `build` is for
  Reference build;
};

// JavaScript thread only.
NapiResult<napi_value> string_array(napi_env env, const JsToken& record, bool urls) {
  napi_value array = nullptr;
  napi_status status = napi_create_array_with_length(env, record.services.size(), &array);
  for (std::uint32_t i = 0; status == napi_ok && i < record.services.size(); ++i) {
    const auto& [name, url] = record.services[i];
    auto text = make_string(env, urls ? std::string_view(url) : name);
    if (!text) return auth::unexpected<NapiError>(std::move(text).error());
    status = napi_set_element(env, array, i, *text);
  }
  if (status != napi_ok) return napi_failure(status, "Failed to create the services names");
  return array;
}

// The builder of decoded's object, made unless it is the environment's last.
// JavaScript thread only.
NapiResult<napi_value> builder(napi_env env, TokenBuilders& builders,
                               const auth::DecodedToken& decoded) {
  if (builders.key == decoded.claims && builders.build) return builders.build.value();
  if (!builders.maker) {
    auto source = make_string(env, kBuilderSource);
    if (!source) return auth::unexpected<NapiError>(std::move(source).error());
    napi_value maker = nullptr;
    const napi_status status = napi_run_script(env, *source, &maker);
    if (status != napi_ok) return napi_failure(status, "Failed to compile the token builder");
    auto kept = Reference::make_strong(env, maker, "Failed to keep the token builder");
    if (!kept) return auth::unexpected<NapiError>(std::move(kept).error());
    builders.maker = std::move(*kept);
  }
  auto record = JsToken::from_decoded(decoded);
  if (!record) return auth::unexpected<NapiError>(std::move(record).error());
  napi_value args[6] = {};
  const std::string_view texts[] = {record->token.reveal(), record->subject, record->workspace_id,
                                    record->issuer};
  for (std::size_t i = 0; i < 4; ++i) {
    auto text = make_string(env, texts[i]);
    if (!text) return auth::unexpected<NapiError>(std::move(text).error());
    args[i] = *text;
  }
  for (std::size_t i = 0; i < 2; ++i) {
    auto array = string_array(env, *record, i == 1);
    if (!array) return auth::unexpected<NapiError>(std::move(array).error());
    args[4 + i] = *array;
  }
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_value build = nullptr;
  const napi_status status =
      napi_call_function(env, undefined, builders.maker.value(), 6, args, &build);
  if (status != napi_ok) return napi_failure(status, "Failed to create the token builder");
  auto kept = Reference::make_strong(env, build, "Failed to keep the token builder");
  if (!kept) return auth::unexpected<NapiError>(std::move(kept).error());
  builders.build = std::move(*kept);
  builders.key = decoded.claims;
  return build;
}

}  // namespace

NapiResult<JsToken> JsToken::from_decoded(const auth::DecodedToken& decoded) {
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
  record.token = decoded.token.clone();
  return record;
}

NapiResult<napi_value> JsToken::to_js(napi_env env, const auth::DecodedToken& decoded) {
  TokenBuilders* builders = env_extension<TokenBuilders>(env);
  if (builders == nullptr) return napi_failure(napi_generic_failure, "Environment not registered");
  auto build = builder(env, *builders, decoded);
  if (!build) return auth::unexpected<NapiError>(std::move(build).error());
  napi_value undefined = nullptr;
  napi_get_undefined(env, &undefined);
  napi_value object = nullptr;
  const napi_status status = napi_call_function(env, undefined, *build, 0, nullptr, &object);
  if (status != napi_ok) return napi_failure(status, "Failed to create the token object");
  return object;
}

}  // namespace trelvo::addon
