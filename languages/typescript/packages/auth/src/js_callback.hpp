// JsCallback: one JavaScript function captured by a factory (getJwt, load or save) and called
// from runtime tasks.
//
// Made on the JavaScript thread from the function value; shared by the parts of a strategy
// that call it and released when the last of them drops it (on any thread). A call queues an
// item onto the function's threadsafe function without blocking, and waits, without blocking
// a runtime thread, first for the reply (the function ran on the JavaScript thread and
// returned a thenable, whose handlers are attached), then for the settlement of that thenable.
// The function always runs with `this` undefined and exactly one argument: undefined, or the
// text given to call() as a string.
//
// Event loop: the threadsafe function (a LongLivedTsfn) is unreferenced while no call of it is
// under way, so a program holding a strategy can exit on its own; from the moment the function
// is called until its thenable settles it is held, so a pending call keeps the program alive.
// (Before the JavaScript thread picks a queued call up, the caller's own Promise keeps the
// loop alive.)
//
// Teardown: once Node.js finalizes the threadsafe function (its environment ends), every later
// call fails to dispatch with Closing, and every call still waiting for a settlement ends at
// once with that same outcome, so no task is left waiting for a Promise that can no longer
// settle.
#pragma once

#include <node_api.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "convert.hpp"
#include "napi_util.hpp"
#include "secret.hpp"

namespace trelvo::addon {

// What the function is called with and how its settled value is read.
enum class CallbackKind {
  kGetJwt,  // argument undefined; the value must be a string
  kLoad,    // argument undefined; a string, or absent for null and undefined
  kSave,    // argument a string; the value must be undefined
};

// The converted value: text for getJwt and for a load that found one, none otherwise.
struct CallbackValue {
  std::optional<auth::SecretString> text;
};
// The call was not queued (or its environment went away before the thenable settled).
struct DispatchFailure {
  napi_status status;
};
// The function did not run, threw, or returned no thenable.
struct NoReply {};
// The thenable rejected, settled with a value of the wrong type, or was dropped unsettled.
struct CallbackFailure {
  NapiError error;
};
using CallbackOutcome = std::variant<CallbackValue, DispatchFailure, NoReply, CallbackFailure>;

// The text form of a host error: the status name, then ", " and the reason when there is one.
std::string host_error_text(const NapiError& error);

class LongLivedTsfn;
namespace detail {
struct CallbackCore;
}

class JsCallback {
 public:
  // A callback over `function`, or FunctionExpected with an empty message when it is not a
  // function (any other failure: its status, also with an empty message).
  // JavaScript thread only.
  static NapiResult<std::shared_ptr<JsCallback>> create(napi_env env, napi_value function,
                                                        CallbackKind kind);

  // Releases the threadsafe function unless it was already finalized. Any thread.
  ~JsCallback();
  JsCallback(JsCallback&&) = delete;
  JsCallback(const JsCallback&) = delete;
  JsCallback& operator=(const JsCallback&) = delete;

  // Calls the function with `argument` (none: undefined). No time limit: it lasts as long as
  // the function takes to return and its thenable to settle. Any runtime task; the callback
  // must outlive the call.
  boost::asio::awaitable<CallbackOutcome> call(
      std::optional<auth::SecretString> argument = std::nullopt);

 private:
  JsCallback(std::shared_ptr<LongLivedTsfn> tsfn, std::shared_ptr<detail::CallbackCore> core)
      : tsfn_(std::move(tsfn)), core_(std::move(core)) {}

  std::shared_ptr<LongLivedTsfn> tsfn_;         // never null; released with the callback
  std::shared_ptr<detail::CallbackCore> core_;  // what the JavaScript side shares
};

// A factory's callback argument of one kind, made into a JsCallback while the arguments are
// converted (so before anything is built).
template <CallbackKind K>
struct JsCallbackArg {
  std::shared_ptr<JsCallback> callback;
};

template <CallbackKind K>
struct ArgConverter<JsCallbackArg<K>> {
  // JavaScript thread only.
  static NapiResult<JsCallbackArg<K>> convert(napi_env env, napi_value value) {
    auto callback = JsCallback::create(env, value, K);
    if (!callback) return auth::unexpected<NapiError>(std::move(callback).error());
    return JsCallbackArg<K>{std::move(*callback)};
  }
};

}  // namespace trelvo::addon
