// AsyncMutex: a first-come, first-served mutual-exclusion lock for coroutines.
//
// lock() is awaited; a waiter is parked (no thread is blocked) and resumed, by a post to its
// own executor, when the lock is handed to it. unlock() hands the lock directly to the oldest
// waiter, so a newcomer never overtakes a queued waiter. The lock is held by an AsyncMutexGuard
// (RAII); the guard may be released on any thread.
//
// A waiter whose coroutine is destroyed while it is queued (its runtime shut down) leaves the
// queue; one destroyed after the lock was handed to it but before it resumed passes the lock
// on, because the guard travels inside its pending completion.
//
// Thread-safe: lock(), try_lock() and guard release may be called from any thread, any number
// of coroutines at once. The mutex must outlive every guard and every waiter.
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <utility>

#include "runtime/waiter.hpp"

namespace trelvo::auth {

class AsyncMutex;

// Ownership of an AsyncMutex; releasing it (destruction or unlock()) hands the lock on.
class [[nodiscard]] AsyncMutexGuard {
 public:
  AsyncMutexGuard() noexcept = default;
  AsyncMutexGuard(AsyncMutexGuard&& other) noexcept
      : mutex_(std::exchange(other.mutex_, nullptr)) {}
  AsyncMutexGuard& operator=(AsyncMutexGuard&& other) noexcept {
    if (this != &other) {
      unlock();
      mutex_ = std::exchange(other.mutex_, nullptr);
    }
    return *this;
  }
  ~AsyncMutexGuard() { unlock(); }

  // Releases the lock early; does nothing when this guard holds none.
  void unlock() noexcept;
  bool owns_lock() const noexcept { return mutex_ != nullptr; }

 private:
  friend class AsyncMutex;
  explicit AsyncMutexGuard(AsyncMutex* mutex) noexcept : mutex_(mutex) {}

  AsyncMutex* mutex_ = nullptr;
};

class AsyncMutex final : private detail::WaitOwner {
 public:
  AsyncMutex() = default;
  AsyncMutex(const AsyncMutex&) = delete;
  AsyncMutex& operator=(const AsyncMutex&) = delete;
  ~AsyncMutex();

  // Waits until the lock is this caller's, after every caller that queued before it.
  boost::asio::awaitable<AsyncMutexGuard> lock();

  // Takes the lock when it is free and nobody is queued; never waits.
  std::optional<AsyncMutexGuard> try_lock() noexcept;

  // Coroutines queued for the lock now (a snapshot, for diagnostics and tests).
  std::size_t waiter_count() noexcept;

 private:
  friend class AsyncMutexGuard;
  struct Park;

  void unlock() noexcept;
  bool unlink(detail::WaiterBase* w) noexcept override;

  std::mutex mu_;
  bool locked_ = false;  // guarded by mu_; stays true while the lock is handed to a waiter
  detail::WaiterList<&detail::WaiterBase::queue_links> waiters_;  // guarded by mu_
};

}  // namespace trelvo::auth
