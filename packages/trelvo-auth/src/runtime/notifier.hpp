// Notifier: wakes every coroutine that registered before notify_all().
//
// Waiting is split in two so that no wake-up is lost between checking a condition and going
// to sleep: a caller registers (taking a Ticket) while it still holds the lock that guards the
// condition, releases that lock, then awaits the ticket:
//
//   auto ticket = notifier.register_waiter();
//   guard.unlock();
//   co_await ticket.wait();
//
// notify_all() wakes exactly the tickets registered before it, whether they are already
// waiting or await later (then wait() returns at once); a ticket registered after it waits for
// the next notify_all(). A ticket that is never awaited may simply be destroyed.
//
// Thread-safe: every member may be called from any thread. A Ticket belongs to one coroutine.
// The notifier must outlive its tickets and waiters.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "runtime/waiter.hpp"

namespace trelvo::auth {

class Notifier final : private detail::WaitOwner {
 public:
  class [[nodiscard]] Ticket {
   public:
    Ticket(Ticket&&) noexcept = default;
    Ticket& operator=(Ticket&&) noexcept = default;

    // Completes once a notify_all() issued after this ticket's registration has run.
    boost::asio::awaitable<void> wait();

   private:
    friend class Notifier;
    Ticket(Notifier* notifier, std::uint64_t generation) noexcept
        : notifier_(notifier), generation_(generation) {}

    Notifier* notifier_;
    std::uint64_t generation_;  // the notifier's generation at registration
  };

  Notifier() = default;
  Notifier(const Notifier&) = delete;
  Notifier& operator=(const Notifier&) = delete;
  ~Notifier();

  Ticket register_waiter() noexcept;
  void notify_all() noexcept;

  // Tickets parked in wait() now (a snapshot, for diagnostics and tests).
  std::size_t waiter_count() noexcept;

 private:
  struct Park;

  bool unlink(detail::WaiterBase* w) noexcept override;

  std::mutex mu_;
  // Count of notify_all() calls; written under mu_, read without it by register_waiter().
  std::atomic<std::uint64_t> generation_{0};
  // Tickets of the current generation that are waiting; guarded by mu_.
  detail::WaiterList<&detail::WaiterBase::queue_links> waiters_;
};

}  // namespace trelvo::auth
