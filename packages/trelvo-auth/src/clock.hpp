// Clock: the current time in whole Unix seconds.
//
// A small interface held through shared pointers so that a strategy can be given another
// clock (tests use a fake). SystemClock reads the operating system's precise real-time clock
// and has no state; default_clock() is the one SystemClock of the process, created on first
// use and never released. All of them may be called from any thread at once.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>

namespace trelvo::auth {

class Clock {
 public:
  virtual ~Clock() = default;
  virtual std::uint64_t now() const = 0;
};

class SystemClock final : public Clock {
 public:
  std::uint64_t now() const override;
};

// Whole seconds since 1970-01-01 00:00 UTC, rounded down; 0 for any earlier instant.
std::uint64_t unix_seconds(const std::timespec& time) noexcept;

std::shared_ptr<const Clock> default_clock();

}  // namespace trelvo::auth
