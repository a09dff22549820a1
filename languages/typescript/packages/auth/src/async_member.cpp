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

NapiResult<std::shared_ptr<void>> unwrap_receiver(napi_env env, napi_value self,
                                                  const ClassTag& tag) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, self, &type) == napi_ok && type != napi_object && type != napi_function) {
    auto reference = Reference::make_strong(env, self, "failed to create napi ref");
    if (!reference) return auth::unexpected<NapiError>(std::move(reference).error());
  }
  return unwrap_native(env, self, tag);
}

napi_value settle_at_once(napi_env env, const NapiResult<napi_value>& value) {
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  const napi_status status = napi_create_promise(env, &deferred, &promise);
  if (status != napi_ok) {
    throw_error(env, {status, ""});
    return nullptr;
  }
  if (!value) {
    reject_with(env, deferred, value.error());
  } else if (const napi_status resolved = napi_resolve_deferred(env, deferred, *value);
             resolved != napi_ok) {
    reject_with(env, deferred, {resolved, "Resolve deferred value failed"});
  }
  return promise;
}

bool hand_over(HandOverBase* block) {
  EnvGate& gate = *block->gate;
  std::shared_lock lock(gate.mu);
  if (gate.closed) return false;
  return napi_call_threadsafe_function(gate.calls, block, napi_tsfn_blocking) == napi_ok;
}

}  // namespace trelvo::addon::detail
