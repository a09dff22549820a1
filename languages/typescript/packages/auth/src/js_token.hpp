// JsToken: the token record handed from a runtime task to the JavaScript thread, and its
// JavaScript form {token, subject, workspaceId, issuer, services}.
//
// from_decoded runs on any thread (inside the task); to_js only on the JavaScript thread of
// the environment whose Promise is settled. The access token stays in wiped memory until the
// JavaScript string is made from it.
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

  // The record, or the InvalidToken error value when the claims could not be decoded. The
  // decoded token is consumed either way (its token buffer is wiped on release).
  static NapiResult<JsToken> from_decoded(auth::DecodedToken decoded);

  // JavaScript thread only.
  static NapiResult<napi_value> to_js(napi_env env, JsToken record);
};

}  // namespace trelvo::addon
