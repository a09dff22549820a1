// JsToken: the token record of a decoded token, and its JavaScript form {token, subject,
// workspaceId, issuer, services}.
//
// A strategy hands out every answer for one cached token with one shared decoded form, so the
// record and its JavaScript strings are made once per token and environment: the environment
// keeps, for its last token, a small JavaScript function holding them, which makes the two
// objects on each call (every token object has the same shape and interned property names).
// from_decoded runs on any thread; to_js only on the JavaScript thread of the environment whose
// Promise is settled.
#pragma once

#include <node_api.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "decoded_token.hpp"
#include "napi_util.hpp"
#include "secret.hpp"

namespace trelvo::addon {

struct JsToken {
  auth::SecretString token;
  std::string subject;
  std::string workspace_id;  // the 16 characters of the workspace claim
  std::string issuer;        // the iss URL, serialised
  // Service name ("morikeep", "secrets") to endpoint URL; JavaScript sees them in this order,
  // which carries no meaning.
  std::vector<std::pair<std::string_view, std::string>> services;

  // The record, or the InvalidToken error value when the claims could not be decoded.
  static NapiResult<JsToken> from_decoded(const auth::DecodedToken& decoded);

  // A new token object for decoded: the InvalidToken error value when its claims could not be
  // decoded, or the host's failure to build it.
  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, const auth::DecodedToken& decoded);
};

}  // namespace trelvo::addon
