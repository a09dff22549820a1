#include "device_code_record.hpp"

namespace trelvo::addon {

auth::Result<auth::DeviceCodeFlow> FlowSlot::take() {
  std::lock_guard lock(mu_);
  if (poisoned_) return auth::unexpected(auth::AuthError::internal_error("lock poisoned"));
  if (!flow_) return auth::unexpected(auth::AuthError::already_consumed());
  auth::DeviceCodeFlow flow = std::move(*flow_);
  flow_.reset();
  return flow;
}

}  // namespace trelvo::addon
