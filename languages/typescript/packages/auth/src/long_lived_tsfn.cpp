#include "long_lived_tsfn.hpp"

#include <mutex>
#include <utility>

namespace trelvo::addon {
namespace {

// Runs when Node.js finalizes the function: after the last release, or at environment
// teardown with calls possibly still to come from tasks, which the flag then refuses.
// JavaScript thread only.
void finalize(napi_env /*env*/, void* data, void* /*hint*/) {
  std::unique_ptr<std::shared_ptr<LongLivedTsfn::Shared>> shared(
      static_cast<std::shared_ptr<LongLivedTsfn::Shared>*>(data));
  {
    std::unique_lock lock((*shared)->mu);
    (*shared)->aborted = true;
  }
  if ((*shared)->on_finalize) (*shared)->on_finalize();
}

}  // namespace

NapiResult<std::shared_ptr<LongLivedTsfn>> LongLivedTsfn::create(
    napi_env env, napi_value function, std::string_view resource_name,
    napi_threadsafe_function_call_js call_js, void* context, std::function<void()> on_finalize) {
  napi_valuetype type = napi_undefined;
  napi_status status = napi_typeof(env, function, &type);
  if (status != napi_ok) return napi_failure(status, "");
  if (type != napi_function) return napi_failure(napi_function_expected, "");
  napi_value name = nullptr;
  status = napi_create_string_utf8(env, resource_name.data(), resource_name.size(), &name);
  if (status != napi_ok) return napi_failure(status, "");
  auto shared = std::make_shared<Shared>();
  shared->on_finalize = std::move(on_finalize);
  auto finalize_data = std::make_unique<std::shared_ptr<Shared>>(shared);
  napi_threadsafe_function fn = nullptr;
  status = napi_create_threadsafe_function(env, function, nullptr, name, 0, 1, finalize_data.get(),
                                           finalize, context, call_js, &fn);
  if (status != napi_ok) return napi_failure(status, "");
  finalize_data.release();  // the finalizer owns it now
  napi_unref_threadsafe_function(env, fn);
  return std::shared_ptr<LongLivedTsfn>(new LongLivedTsfn(fn, std::move(shared), env_gate(env)));
}

LongLivedTsfn::LongLivedTsfn(napi_threadsafe_function fn, std::shared_ptr<Shared> shared,
                             std::shared_ptr<EnvGate> gate)
    : fn_(fn), shared_(std::move(shared)), gate_(std::move(gate)) {}

LongLivedTsfn::~LongLivedTsfn() {
  std::shared_lock lock(shared_->mu);
  if (shared_->aborted || gate_ == nullptr) return;
  std::shared_lock gate_lock(gate_->mu);
  if (!gate_->closed) napi_release_threadsafe_function(fn_, napi_tsfn_release);
}

napi_status LongLivedTsfn::call(void* item) const {
  std::shared_lock lock(shared_->mu);
  // The gate stays taken while queuing, so nothing is queued once the environment has closed.
  if (shared_->aborted || gate_ == nullptr) return napi_closing;
  std::shared_lock gate_lock(gate_->mu);
  if (gate_->closed) return napi_closing;
  return napi_call_threadsafe_function(fn_, item, napi_tsfn_nonblocking);
}

void LongLivedTsfn::hold(napi_env env) {
  if (holds_++ == 0 && !aborted()) napi_ref_threadsafe_function(env, fn_);
}

void LongLivedTsfn::let_go(napi_env env) {
  if (holds_ == 0) return;
  if (--holds_ == 0 && !aborted()) napi_unref_threadsafe_function(env, fn_);
}

bool LongLivedTsfn::aborted() const {
  std::shared_lock lock(shared_->mu);
  return shared_->aborted;
}

}  // namespace trelvo::addon
