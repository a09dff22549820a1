#include "clock.hpp"

namespace trelvo::auth {

std::uint64_t unix_seconds(const std::timespec& time) noexcept {
  // tv_nsec is always in [0, 1e9), so tv_sec is already the floor of the instant.
  return time.tv_sec < 0 ? 0 : static_cast<std::uint64_t>(time.tv_sec);
}

std::uint64_t SystemClock::now() const {
  std::timespec time{};
  clock_gettime(CLOCK_REALTIME, &time);
  return unix_seconds(time);
}

std::shared_ptr<const Clock> default_clock() {
  // A function-local static is initialised exactly once, even under concurrent first calls.
  static const std::shared_ptr<const Clock> clock = std::make_shared<SystemClock>();
  return clock;
}

}  // namespace trelvo::auth
