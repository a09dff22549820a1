// The JavaScript values an async member resolves to besides a class instance
// (make_registered_instance in module.hpp): `undefined`, a plain object of number properties,
// and the token object (js_token.hpp).
//
// Usage: a member whose Value is Undefined or JsToken needs no to_js of its own (async_member
// picks the to_js_value overload); a member resolving to {expiresAt, expiresIn} writes
//
//   static NapiResult<napi_value> to_js(napi_env env, PollResult r) {
//     return make_number_object(env, {{"expiresAt", r.expires_at}, {"expiresIn", r.expires_in}});
//   }
//
// JavaScript thread only.
#pragma once

#include <node_api.h>

#include <initializer_list>
#include <utility>

#include "js_token.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

// The value of a member that resolves to `undefined`.
struct Undefined {};

// JavaScript thread only.
NapiResult<napi_value> to_js_value(napi_env env, Undefined);

// JavaScript thread only.
inline NapiResult<napi_value> to_js_value(napi_env env, JsToken token) {
  return JsToken::to_js(env, std::move(token));
}

// A new plain object with one number property per field, created in the order given.
// JavaScript thread only.
NapiResult<napi_value> make_number_object(
    napi_env env, std::initializer_list<std::pair<const char*, double>> fields);

}  // namespace trelvo::addon
