// Timer: the monotonic clock and the waits measured on it.
//
// A small interface held through shared pointers and handed to strategies and flows in their
// construction context, so that a test can give them a fake whose waits cost no real time.
// SteadyTimer reads std::chrono::steady_clock and waits on an Asio steady_timer made on the
// executor of the coroutine that awaits: the wait suspends that coroutine and holds no thread.
// It has no state; default_timer() is the one SteadyTimer of the process, created on first use
// and never released. now and wait may be called from any runtime thread at once.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <memory>

namespace trelvo::auth {

class Timer {
 public:
  virtual ~Timer() = default;

  // The current point of the monotonic clock.
  virtual std::chrono::steady_clock::time_point now() const = 0;

  // Resumes the awaiting coroutine once `duration` has passed (at once for zero or less). A
  // wait whose operation is cancelled ends early and normally; one whose coroutine is destroyed
  // while suspended leaves nothing behind.
  virtual boost::asio::awaitable<void> wait(std::chrono::steady_clock::duration duration) = 0;
};

class SteadyTimer final : public Timer {
 public:
  std::chrono::steady_clock::time_point now() const override;
  boost::asio::awaitable<void> wait(std::chrono::steady_clock::duration duration) override;
};

std::shared_ptr<Timer> default_timer();

}  // namespace trelvo::auth
