// Conversion of JavaScript arguments into plain C++ values.
//
// A value of the wrong type is refused with code "StringExpected" and a message that
// describes it (type name; the value of a number or boolean; the JSON text of an object; the
// name of a function) and names the expected type. JavaScript thread only.
#pragma once

#include <node_api.h>

#include <string>

#include "napi_util.hpp"
#include "secret.hpp"

namespace trelvo::addon {

// The UTF-8 text of a JavaScript string, taken as it is.
// JavaScript thread only.
NapiResult<std::string> to_string_arg(napi_env env, napi_value value);

// The same for secret text (access keys): read straight into wiped memory.
// JavaScript thread only.
NapiResult<auth::SecretString> to_secret_string_arg(napi_env env, napi_value value);

// A short description of any JavaScript value, as conversion messages show it.
// JavaScript thread only.
std::string describe_value(napi_env env, napi_value value);

}  // namespace trelvo::addon
