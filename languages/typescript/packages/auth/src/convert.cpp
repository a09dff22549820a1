#include "convert.hpp"

#include <utility>

namespace trelvo::addon {
namespace {

constexpr std::string_view kExpectedString = "string";

std::string coerced_text(napi_env env, napi_value value) {
  napi_value text = nullptr;
  if (napi_coerce_to_string(env, value, &text) != napi_ok) return {};
  std::size_t size = 0;
  if (napi_get_value_string_utf8(env, text, nullptr, 0, &size) != napi_ok) return {};
  std::string out(size, '\0');
  napi_get_value_string_utf8(env, text, out.data(), size + 1, &size);
  out.resize(size);
  return out;
}

// JSON.stringify(value); an exception it throws (a cycle, a BigInt) is swallowed, so the
// description falls back to the bare type name.
std::string json_text(napi_env env, napi_value value) {
  napi_value global = nullptr;
  napi_value json = nullptr;
  napi_value stringify = nullptr;
  napi_value result = nullptr;
  if (napi_get_global(env, &global) != napi_ok ||
      napi_get_named_property(env, global, "JSON", &json) != napi_ok ||
      napi_get_named_property(env, json, "stringify", &stringify) != napi_ok) {
    return {};
  }
  if (napi_call_function(env, json, stringify, 1, &value, &result) != napi_ok) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
    return {};
  }
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, result, &type) != napi_ok || type != napi_string) return {};
  return coerced_text(env, result);
}

std::string function_name(napi_env env, napi_value value) {
  napi_value name = nullptr;
  napi_valuetype type = napi_undefined;
  if (napi_get_named_property(env, value, "name", &name) != napi_ok ||
      napi_typeof(env, name, &type) != napi_ok || type != napi_string) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
    return "anonymous";
  }
  std::string text = coerced_text(env, name);
  return text.empty() ? "anonymous" : text;
}

NapiError string_expected(napi_env env, napi_value value) {
  std::string message = "Expected a JavaScript ";
  message += kExpectedString;
  message += " for a native `String`, got ";
  message += describe_value(env, value);
  return NapiError{napi_string_expected, std::move(message)};
}

// Reads a string value into out (std::string or SecretString), which is sized exactly once.
template <class Out>
NapiResult<Out> read_string(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return napi_failure(status, "Failed to get the type of an argument");
  if (type != napi_string) return auth::unexpected<NapiError>(string_expected(env, value));
  std::size_t size = 0;
  status = napi_get_value_string_utf8(env, value, nullptr, 0, &size);
  if (status != napi_ok) return napi_failure(status, "Failed to read a string argument");
  Out out;
  out.resize(size + 1);
  status = napi_get_value_string_utf8(env, value, out.data(), size + 1, &size);
  if (status != napi_ok) return napi_failure(status, "Failed to read a string argument");
  out.resize(size);
  return out;
}

}  // namespace

std::string describe_value(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return "Unknown";
  switch (type) {
    case napi_undefined:
      return "Undefined";
    case napi_null:
      return "Null";
    case napi_symbol:
      return "Symbol";
    case napi_bigint:
      return "BigInt " + coerced_text(env, value);
    case napi_external:
      return "External";
    case napi_string:
      return "String";
    case napi_number:
      return "Number " + coerced_text(env, value);
    case napi_boolean:
      return "Boolean " + coerced_text(env, value);
    case napi_function:
      return "function " + function_name(env, value);
    case napi_object: {
      std::string text = json_text(env, value);
      return text.empty() ? std::string("Object") : "Object " + text;
    }
  }
  return "Unknown";
}

NapiResult<std::string> to_string_arg(napi_env env, napi_value value) {
  return read_string<std::string>(env, value);
}

NapiResult<auth::SecretString> to_secret_string_arg(napi_env env, napi_value value) {
  return read_string<auth::SecretString>(env, value);
}

NapiResult<std::optional<std::string>> to_optional_string_arg(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  const napi_status status = napi_typeof(env, value, &type);
  if (status != napi_ok) return napi_failure(status, "Failed to get the type of an argument");
  if (type == napi_undefined || type == napi_null) return std::optional<std::string>();
  auto text = read_string<std::string>(env, value);
  if (!text) return auth::unexpected<NapiError>(std::move(text).error());
  return std::optional<std::string>(std::move(*text));
}

}  // namespace trelvo::addon
