#include "runtime/waiter.hpp"

#include <vector>

namespace trelvo::auth::detail {

void WaiterBase::leave_registry() noexcept {
  if (registry_ && registry_->remove(this)) release();
}

WaiterRegistry::WaiterRegistry(boost::asio::execution_context& context)
    : boost::asio::execution_context::service(context) {}

WaiterRegistry::~WaiterRegistry() = default;

bool WaiterRegistry::add(WaiterBase* w) noexcept {
  std::lock_guard lock(mu_);
  if (shut_down_) return false;
  waiters_.push_back(w);
  return true;
}

bool WaiterRegistry::remove(WaiterBase* w) noexcept {
  std::lock_guard lock(mu_);
  return waiters_.erase(w);
}

void WaiterRegistry::shutdown() {
  // Unlink everything under the lock, so that a concurrent remove() finds the nodes gone, then
  // settle each node with its owner without holding the lock.
  std::vector<WaiterBase*> taken;
  {
    std::lock_guard lock(mu_);
    shut_down_ = true;
    while (WaiterBase* w = waiters_.pop_front()) taken.push_back(w);
  }
  for (WaiterBase* w : taken) {
    // Unlinking under the owner's lock decides who owns the handler. When the owner won, it
    // has already posted the handler (under that same lock) and will not touch us again.
    if (w->owner_->unlink(w)) {
      w->drop_handler();  // destroys the suspended coroutine; may re-enter any primitive
      w->release();       // the queue's reference
    }
    w->release();  // the registry's reference
  }
}

}  // namespace trelvo::auth::detail
