#include "async_member.hpp"

namespace trelvo::addon::detail {

NapiResult<PendingCall> create_pending_call(napi_env env, const EnvGate* gate) {
  if (gate == nullptr || gate->calls == nullptr) {
    return napi_failure(napi_generic_failure, "Failed to create threadsafe function");
  }
  PendingCall call;
  const napi_status status = napi_create_promise(env, &call.deferred, &call.promise);
  if (status != napi_ok) return napi_failure(status, "");
  return call;
}

void dispatch_hand_over(napi_env env, napi_value /*js_cb*/, void* /*context*/, void* data) {
  auto* block = static_cast<HandOverBase*>(data);
  block->settle(env, block);
}

namespace {
const Registered kDispatch = register_hand_over_dispatch(&dispatch_hand_over);
}  // namespace

void reject_with(napi_env env, napi_deferred deferred, const NapiError& error) {
  napi_value value = make_error(env, error);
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

bool hand_over(HandOverBase* block) {
  EnvGate& gate = *block->gate;
  std::shared_lock lock(gate.mu);
  if (gate.closed) return false;
  return napi_call_threadsafe_function(gate.calls, block, napi_tsfn_blocking) == napi_ok;
}

}  // namespace trelvo::addon::detail
