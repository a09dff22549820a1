#include "clock.hpp"

#include <gmock/gmock.h>

#include <thread>
#include <vector>

namespace trelvo::auth {
namespace {

TEST(SystemClock, CountsWholeSecondsSince1970AndZeroBefore) {
  EXPECT_EQ(unix_seconds({0, 999'999'999}), 0u);
  EXPECT_EQ(unix_seconds({1, 0}), 1u);
  EXPECT_EQ(unix_seconds({-1, 500'000'000}), 0u);
  EXPECT_EQ(unix_seconds({-1'000'000, 0}), 0u);
  // After 2023-01-01, whatever today is.
  EXPECT_GT(SystemClock().now(), 1'672'531'200u);
}

TEST(DefaultClock, IsOneInstanceSharedByConcurrentFirstCallers) {
  std::vector<std::shared_ptr<const Clock>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen) threads.emplace_back([&slot] { slot = default_clock(); });
  for (auto& t : threads) t.join();
  for (const auto& c : seen) EXPECT_EQ(c.get(), seen.front().get());
  EXPECT_EQ(default_clock().get(), seen.front().get());
}

}  // namespace
}  // namespace trelvo::auth
