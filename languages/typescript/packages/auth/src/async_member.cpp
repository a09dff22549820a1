/*
 * Holds the steps of an async call that do not depend on the member's types. The JavaScript thread
 * takes the receiver and creates the Promise; later a task passes its result through hand_over,
 * and the resolver settles the Promise, using reject_with for errors.
 */
#include "async_member.hpp"

namespace trelvo::addon::detail {

NapiResult<PendingCall> create_pending_call(napi_env env,
                                            napi_threadsafe_function_call_js resolver) {
  PendingCall call;
  napi_status status = napi_create_promise(env, &call.deferred, &call.promise);
  if (status != napi_ok) return napi_failure(status, "");
  napi_value name = nullptr;
  constexpr std::string_view kResourceName = "napi_resolve_deferred";
  status = napi_create_string_utf8(env, kResourceName.data(), kResourceName.size(), &name);
  if (status != napi_ok) return napi_failure(status, "Failed to create async resource name");
  // The deferred travels as the function's context, which is how the resolver finds the Promise to
  // settle.
  status = napi_create_threadsafe_function(env, nullptr, nullptr, name, 0, 1, nullptr, nullptr,
                                           call.deferred, resolver, &call.tsfn);
  if (status != napi_ok) return napi_failure(status, "Failed to create threadsafe function");
  return call;
}

void reject_with(napi_env env, napi_deferred deferred, const NapiError& error) {
  napi_value value = make_error(env, error);
  // With no error value to give, the Promise is rejected with undefined.
  if (value == nullptr) napi_get_undefined(env, &value);
  napi_reject_deferred(env, deferred, value);
}

NapiResult<Receiver> take_receiver(napi_env env, napi_value self, const ClassTag& tag) {
  auto reference = Reference::make_strong(env, self, "failed to create napi ref");
  if (!reference) return auth::unexpected<NapiError>(std::move(reference).error());
  auto native = unwrap_native(env, self, tag);
  if (!native) return auth::unexpected<NapiError>(std::move(native).error());
  return Receiver{std::move(*reference), std::move(*native)};
}

bool hand_over(EnvGate& gate, ThreadsafeFunction& tsfn, void* data) {
  // Held until after the release, so closed cannot change under an exclusive lock between the test
  // and the last use of tsfn.
  std::shared_lock lock(gate.mu);
  if (gate.closed) {
    tsfn.take();
    return false;
  }
  const bool queued = tsfn.call(data) == napi_ok;
  tsfn.release();
  return queued;
}

}  // namespace trelvo::addon::detail
