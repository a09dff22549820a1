#include "runtime/notifier.hpp"

#include <boost/asio/async_result.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cassert>

namespace trelvo::auth {

Notifier::~Notifier() { assert(waiters_.empty() && "Notifier destroyed with waiters"); }

Notifier::Ticket Notifier::register_waiter() noexcept {
  return Ticket(this, generation_.load(std::memory_order_acquire));
}

// The initiation of a ticket's wait: parks the handler unless its generation has passed.
struct Notifier::Park {
  Notifier* self;
  std::uint64_t generation;

  template <class Handler>
  void operator()(Handler handler) const {
    auto* w = detail::make_waiter<>(std::move(handler), self);
    std::lock_guard lock(self->mu_);
    if (self->generation_.load(std::memory_order_relaxed) == generation) {
      self->waiters_.push_back(w);
    } else {
      detail::resume_waiter<>(w);
    }
  }
};

boost::asio::awaitable<void> Notifier::Ticket::wait() {
  Notifier* n = notifier_;
  if (n->generation_.load(std::memory_order_acquire) != generation_) co_return;
  co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void()>(
      Park{n, generation_}, boost::asio::use_awaitable);
}

void Notifier::notify_all() noexcept {
  std::lock_guard lock(mu_);
  generation_.fetch_add(1, std::memory_order_release);
  // Every parked waiter registered before this call (a waiter parks only while its generation
  // is current). Each is posted to its own executor; none runs inline.
  while (detail::WaiterBase* w = waiters_.pop_front()) detail::resume_waiter<>(w);
}

std::size_t Notifier::waiter_count() noexcept {
  std::lock_guard lock(mu_);
  return waiters_.size();
}

bool Notifier::unlink(detail::WaiterBase* w) noexcept {
  std::lock_guard lock(mu_);
  return waiters_.erase(w);
}

}  // namespace trelvo::auth
