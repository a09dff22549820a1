// FakeClock: a Clock whose time the test sets. Safe to read from any thread while a test
// moves it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "clock.hpp"

namespace trelvo::auth::testing {

class FakeClock final : public Clock {
 public:
  explicit FakeClock(std::uint64_t now = 1'700'000'000) : now_(now) {}

  std::uint64_t now() const override { return now_.load(std::memory_order_relaxed); }
  void set(std::uint64_t now) { now_.store(now, std::memory_order_relaxed); }
  void advance(std::uint64_t seconds) { now_.fetch_add(seconds, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> now_;
};

}  // namespace trelvo::auth::testing
