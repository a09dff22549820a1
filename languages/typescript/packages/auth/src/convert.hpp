// Conversion of JavaScript arguments into plain C++ values.
//
// A value of the wrong type is refused with code "StringExpected" and a message that
// describes it (type name; the value of a number or boolean; the JSON text of an object; the
// name of a function) and names the expected type. JavaScript thread only.
#pragma once

#include <node_api.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <tuple>
#include <utility>

#include "napi_util.hpp"
#include "secret.hpp"

namespace trelvo::addon {

// The UTF-8 text of a JavaScript string, taken as it is.
// JavaScript thread only.
NapiResult<std::string> to_string_arg(napi_env env, napi_value value);

// The same for secret text (access keys): read straight into wiped memory.
// JavaScript thread only.
NapiResult<auth::SecretString> to_secret_string_arg(napi_env env, napi_value value);

// An optional string: undefined or null is absent, any other value is read as a string.
// JavaScript thread only.
NapiResult<std::optional<std::string>> to_optional_string_arg(napi_env env, napi_value value);

// A short description of any JavaScript value, as conversion messages show it.
// JavaScript thread only.
std::string describe_value(napi_env env, napi_value value);

// How one positional argument of type T is read. Specialise it (in the file that owns T) to
// add an argument type; convert_args then reads it like the others.
template <class T>
struct ArgConverter;

template <>
struct ArgConverter<std::string> {
  static NapiResult<std::string> convert(napi_env env, napi_value value) {
    return to_string_arg(env, value);
  }
};

template <>
struct ArgConverter<auth::SecretString> {
  static NapiResult<auth::SecretString> convert(napi_env env, napi_value value) {
    return to_secret_string_arg(env, value);
  }
};

template <>
struct ArgConverter<std::optional<std::string>> {
  static NapiResult<std::optional<std::string>> convert(napi_env env, napi_value value) {
    return to_optional_string_arg(env, value);
  }
};

// Converts argv[0..N) into the tuple's types in position order; the first failure is returned
// and the arguments after it are left unread. argv holds N values (missing ones undefined).
// JavaScript thread only.
template <class Tuple>
NapiResult<Tuple> convert_args(napi_env env, const napi_value* argv);

namespace detail {
template <class Tuple, std::size_t I>
bool convert_arg(napi_env env, const napi_value* argv, Tuple& out,
                 std::optional<NapiError>& failure) {
  using T = std::tuple_element_t<I, Tuple>;
  auto value = ArgConverter<T>::convert(env, argv[I]);
  if (!value) {
    failure = std::move(value).error();
    return false;
  }
  std::get<I>(out) = std::move(*value);
  return true;
}

template <class Tuple, std::size_t... I>
NapiResult<Tuple> convert_args([[maybe_unused]] napi_env env,
                               [[maybe_unused]] const napi_value* argv, std::index_sequence<I...>) {
  Tuple out;
  std::optional<NapiError> failure;
  // && stops at the first failure, so later arguments stay unread.
  (void)(convert_arg<Tuple, I>(env, argv, out, failure) && ...);
  if (failure) return auth::unexpected<NapiError>(std::move(*failure));
  return out;
}
}  // namespace detail

template <class Tuple>
NapiResult<Tuple> convert_args(napi_env env, const napi_value* argv) {
  return detail::convert_args<Tuple>(env, argv,
                                     std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

// The arguments of a policy (an async member or a static factory): its `Args` tuple (none
// when it has no Args), read by its own `static NapiResult<Args> convert(napi_env, const
// napi_value* argv)` when it has one (an options object, say), else by convert_args.
template <class Policy>
struct PolicyArgs {
  using type = std::tuple<>;
};
template <class Policy>
requires requires { typename Policy::Args; }
struct PolicyArgs<Policy> {
  using type = typename Policy::Args;
};

// JavaScript thread only.
template <class Policy>
NapiResult<typename PolicyArgs<Policy>::type> convert_policy_args(napi_env env,
                                                                  const napi_value* argv) {
  using Args = typename PolicyArgs<Policy>::type;
  if constexpr (requires { Policy::convert(env, argv); }) {
    return Policy::convert(env, argv);
  } else {
    return convert_args<Args>(env, argv);
  }
}

// The argument slots of a policy's call: one per argument, at least one.
template <class Policy>
using PolicyArgv =
    std::array<napi_value,
               std::max<std::size_t>(1, std::tuple_size_v<typename PolicyArgs<Policy>::type>)>;

}  // namespace trelvo::addon
