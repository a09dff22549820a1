// LongLivedTsfn: a threadsafe function over a JavaScript function that lives as long as the
// native object holding it (a strategy's callback), unlike the per-call ones of async members.
//
// Usage (a callback captured by a factory, called from runtime tasks):
//
//   // JavaScript thread, while converting the factory's arguments:
//   auto fn = LongLivedTsfn::create(env, value, "getJwt", &call_get_jwt, /*context=*/nullptr);
//   // -> shared_ptr, or FunctionExpected (empty message) when value is not a function
//
//   // Any thread (a task): queue one item; anything but napi_ok means nothing was queued
//   // (Closing once the environment has closed or Node.js finalized the function) and the
//   // caller still owns item.
//   if (fn->call(item) != napi_ok) { delete item; ... }
//
//   // JavaScript thread, in call_get_jwt(env, js_fn, context, data): env == nullptr means the
//   // environment is being torn down with the item still queued: free it, touch nothing.
//   // Around each call that is under way (from the routine until its Promise settles):
//   fn->hold(env); ... fn->let_go(env);
//
// The function is created unreferenced: an idle program exits although strategies hold
// callbacks. hold() references it while at least one call is under way (counted; the last
// let_go() unreferences it). A call is queued by a task that an async member started, and the
// pending Promise keeps the loop alive until the routine runs and holds it.
//
// on_finalize, when given, runs on the JavaScript thread right after the function is marked
// finalized (after the last release, or at environment teardown): the owner ends there
// whatever still waits for JavaScript that can no longer run.
//
// Release: exactly once, when the last holder drops the object (on any thread), in release
// mode; nothing is released once the environment has closed or Node.js finalized the
// function (it frees the function itself then).
#pragma once

#include <node_api.h>

#include <functional>
#include <memory>
#include <shared_mutex>
#include <string_view>

#include "module.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

class LongLivedTsfn {
 public:
  // JavaScript thread only.
  static NapiResult<std::shared_ptr<LongLivedTsfn>> create(napi_env env, napi_value function,
                                                           std::string_view resource_name,
                                                           napi_threadsafe_function_call_js call_js,
                                                           void* context,
                                                           std::function<void()> on_finalize = {});
  LongLivedTsfn(const LongLivedTsfn&) = delete;
  LongLivedTsfn& operator=(const LongLivedTsfn&) = delete;
  // Any thread.
  ~LongLivedTsfn();

  // Queues item without waiting (unlimited queue). Any thread.
  napi_status call(void* item) const;

  // Counted reference on the environment's event loop. JavaScript thread only.
  void hold(napi_env env);
  void let_go(napi_env env);

  // Set once Node.js has finalized the function (environment teardown). Any thread.
  bool aborted() const;

  // What the finalizer shares with the object: it may run after the object is gone.
  struct Shared {
    mutable std::shared_mutex mu;
    bool aborted = false;               // guarded by mu
    std::function<void()> on_finalize;  // set at creation; run by the finalizer only
  };

 private:
  LongLivedTsfn(napi_threadsafe_function fn, std::shared_ptr<Shared> shared,
                std::shared_ptr<EnvGate> gate);
  napi_threadsafe_function fn_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<EnvGate> gate_;
  unsigned holds_ = 0;  // JavaScript thread only
};

}  // namespace trelvo::addon
