// FakeTimer: a Timer whose monotonic clock moves only when a wait or the test moves it.
//
// wait records the requested duration and advances the fake now by it at once, without any
// real sleep, so a test of a 5-second poll costs no time and reads back the waits asked for;
// advance moves now by itself. Safe to use from several threads.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <mutex>
#include <vector>

#include "runtime/timer.hpp"

namespace trelvo::auth::testing {

class FakeTimer final : public Timer {
 public:
  using Duration = std::chrono::steady_clock::duration;
  using TimePoint = std::chrono::steady_clock::time_point;

  // An arbitrary start, far from the epoch so that subtracting from it stays in range.
  explicit FakeTimer(TimePoint start = TimePoint(std::chrono::hours(1000))) : now_(start) {}

  TimePoint now() const override {
    std::lock_guard lock(mu_);
    return now_;
  }

  boost::asio::awaitable<void> wait(Duration duration) override {
    {
      std::lock_guard lock(mu_);
      waits_.push_back(duration);
      if (duration > Duration::zero()) now_ += duration;
    }
    co_return;
  }

  void advance(Duration duration) {
    std::lock_guard lock(mu_);
    now_ += duration;
  }

  std::vector<Duration> waits() const {
    std::lock_guard lock(mu_);
    return waits_;
  }

 private:
  mutable std::mutex mu_;  // guards now_ and waits_
  TimePoint now_;
  std::vector<Duration> waits_;
};

}  // namespace trelvo::auth::testing
