// Small helpers over the C Node-API: status names, error values, checked calls, and RAII
// holders for references and threadsafe functions.
//
// Every error the add-on raises for a failure of its own carries the name of the failing
// Node-API status as `code`. NapiError is that pair (status, message) as a plain value, so it
// can be built on any thread and turned into a JavaScript Error on the JavaScript thread.
// The holders are owned by one JavaScript thread; threadsafe-function calls are the only
// members that other threads may use (see ThreadsafeFunction).
#pragma once

#include <node_api.h>

#include <string>
#include <string_view>
#include <utility>

#include "result.hpp"

namespace trelvo::addon {

// The name of a Node-API status ("Ok", "InvalidArg", ...); "Unknown" outside the known range.
std::string_view status_name(napi_status status) noexcept;

// A failure of the add-on's own: the status whose name becomes `code`, and the message.
struct NapiError {
  napi_status status = napi_generic_failure;
  std::string message;
};

template <class T>
using NapiResult = auth::Result<T, NapiError>;

inline auth::unexpected<NapiError> napi_failure(napi_status status, std::string message) {
  return auth::unexpected<NapiError>(NapiError{status, std::move(message)});
}

// Checks a Node-API call: Ok gives an empty result, anything else the status with message.
inline NapiResult<void> check(napi_status status, std::string_view message) {
  if (status == napi_ok) return {};
  return napi_failure(status, std::string(message));
}

// Builds the JavaScript Error for an error value: napi_create_error with `code` = the status
// name and `message` = the text. Yields nullptr when the host cannot build it.
// JavaScript thread only.
napi_value make_error(napi_env env, const NapiError& error);

// Throws an error value into env. An exception already pending stays pending (it is the one
// that propagates), and PendingException throws nothing further.
// JavaScript thread only.
void throw_error(napi_env env, const NapiError& error);

// Throws the error of a failed result (as throw_error); true when result failed.
// JavaScript thread only.
template <class T>
bool throw_failure(napi_env env, const NapiResult<T>& result) {
  if (result) return false;
  throw_error(env, result.error());
  return true;
}

// Throws an Error without a `code` property.
// JavaScript thread only.
void throw_plain_error(napi_env env, const char* message);

// Reads `this` and argc arguments of a call into argv (missing ones undefined); a failure
// reads "Failed to initialize napi function call.".
// JavaScript thread only.
NapiResult<napi_value> read_call(napi_env env, napi_callback_info info, std::size_t argc,
                                 napi_value* argv);

// Builds a JavaScript string from UTF-8 text.
// JavaScript thread only.
NapiResult<napi_value> make_string(napi_env env, std::string_view text);

// Owns one strong or weak napi_ref. Release (unref, then delete) happens exactly once: at
// reset() or at destruction. Must be released on the JavaScript thread of its environment,
// so an owner that may die elsewhere takes the raw handle out with take() first.
class Reference {
 public:
  Reference() = default;
  Reference(napi_env env, napi_ref ref) noexcept : env_(env), ref_(ref) {}
  Reference(Reference&& other) noexcept
      : env_(other.env_), ref_(std::exchange(other.ref_, nullptr)) {}
  Reference& operator=(Reference&& other) noexcept;
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  ~Reference() { reset(); }

  // Makes a strong reference (count 1) on value.
  // JavaScript thread only.
  static NapiResult<Reference> make_strong(napi_env env, napi_value value,
                                           std::string_view message);

  // The referenced value, or nullptr when it is gone.
  // JavaScript thread only.
  napi_value value() const noexcept;
  // JavaScript thread only.
  void reset() noexcept;
  // The handle, still owned.
  napi_ref raw() const noexcept { return ref_; }
  // Gives up ownership without releasing.
  napi_ref take() noexcept { return std::exchange(ref_, nullptr); }
  explicit operator bool() const noexcept { return ref_ != nullptr; }

 private:
  napi_env env_ = nullptr;
  napi_ref ref_ = nullptr;
};

// Owns the one thread count of a threadsafe function created with initial count 1. call()
// and release() may run on any thread; release happens exactly once (explicitly or at
// destruction). An owner that may be destroyed after its environment has gone (a task dropped
// at runtime shut-down) must take() the handle instead of letting the destructor release it.
class ThreadsafeFunction {
 public:
  ThreadsafeFunction() = default;
  explicit ThreadsafeFunction(napi_threadsafe_function fn) noexcept : fn_(fn) {}
  ThreadsafeFunction(ThreadsafeFunction&& other) noexcept
      : fn_(std::exchange(other.fn_, nullptr)) {}
  ThreadsafeFunction& operator=(ThreadsafeFunction&& other) noexcept;
  ThreadsafeFunction(const ThreadsafeFunction&) = delete;
  ThreadsafeFunction& operator=(const ThreadsafeFunction&) = delete;
  ~ThreadsafeFunction() { release(); }

  // Queues data (never waits: the queues the add-on makes are unlimited).
  napi_status call(void* data) const noexcept {
    return napi_call_threadsafe_function(fn_, data, napi_tsfn_blocking);
  }
  void release() noexcept;
  napi_threadsafe_function take() noexcept { return std::exchange(fn_, nullptr); }
  explicit operator bool() const noexcept { return fn_ != nullptr; }

 private:
  napi_threadsafe_function fn_ = nullptr;
};

}  // namespace trelvo::addon
