#include "runtime/async_mutex.hpp"

#include <cassert>

namespace trelvo::auth {

void AsyncMutexGuard::unlock() noexcept {
  if (AsyncMutex* m = std::exchange(mutex_, nullptr)) m->unlock();
}

AsyncMutex::~AsyncMutex() { assert(waiters_.empty() && "AsyncMutex destroyed with waiters"); }

// The initiation of a queued lock(): parks the handler unless the lock came free meanwhile.
struct AsyncMutex::Park {
  AsyncMutex* self;

  template <class Handler>
  void operator()(Handler handler) const {
    auto* w = detail::make_waiter<AsyncMutexGuard>(std::move(handler), self);
    std::lock_guard lock(self->mu_);
    if (self->locked_) {
      self->waiters_.push_back(w);
      return;
    }
    // Freed between the fast path and now, with nobody queued (a queue implies locked_).
    self->locked_ = true;
    detail::resume_waiter<AsyncMutexGuard>(w, AsyncMutexGuard(self));
  }
};

boost::asio::awaitable<AsyncMutexGuard> AsyncMutex::lock() {
  if (auto guard = try_lock()) co_return std::move(*guard);
  co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                 void(AsyncMutexGuard)>(Park{this},
                                                                        boost::asio::use_awaitable);
}

std::optional<AsyncMutexGuard> AsyncMutex::try_lock() noexcept {
  std::lock_guard lock(mu_);
  if (locked_) return std::nullopt;
  locked_ = true;
  return AsyncMutexGuard(this);
}

std::size_t AsyncMutex::waiter_count() noexcept {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

void AsyncMutex::unlock() noexcept {
  std::lock_guard lock(mu_);
  if (detail::WaiterBase* next = waiters_.pop_front()) {
    // Hand over: locked_ stays true and the guard rides in the waiter's completion.
    detail::resume_waiter<AsyncMutexGuard>(next, AsyncMutexGuard(this));
  } else {
    locked_ = false;
  }
}

bool AsyncMutex::unlink(detail::WaiterBase* w) noexcept {
  std::lock_guard lock(mu_);
  return waiters_.erase(w);
}

}  // namespace trelvo::auth
