/*
 * Checks the user agent text and that threads racing to request it all get the same buffer.
 */
#include "http/user_agent.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace trelvo::auth {
namespace {

TEST(UserAgent, NamesLibraryVersionAndBuildTarget) {
#if defined(__linux__) && defined(__x86_64__)
  EXPECT_EQ(build_user_agent(), "trelvo-auth/0.43.0 (linux x86_64)");
#else
  EXPECT_TRUE(build_user_agent().starts_with("trelvo-auth/0.43.0 ("));
#endif
}

TEST(UserAgent, ConcurrentFirstCallsShareOneText) {
  std::vector<const char*> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own element of the presized vector, so no lock is needed; the
    // joins finish before anything is read.
    threads.emplace_back([&, i] { seen[i] = build_user_agent().data(); });
  }
  for (auto& thread : threads) thread.join();
  for (const char* data : seen) EXPECT_EQ(data, build_user_agent().data());
}

}  // namespace
}  // namespace trelvo::auth
