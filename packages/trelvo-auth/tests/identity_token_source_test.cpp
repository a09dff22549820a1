#include "identity_token_source.hpp"

#include <gmock/gmock.h>

#include <memory>

#include "runtime/task_runtime.hpp"
#include "support/fake_identity_token_source.hpp"
#include "support/matchers.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using testing::FakeIdentityTokenSource;
using testing::HasError;
using testing::IsOk;
using testing::run_on;

// What a refresher does with its source: one identity token per refresh, held by shared_ptr.
boost::asio::awaitable<Result<SecretString>> one_refresh(
    std::shared_ptr<IdentityTokenSource> source) {
  co_return co_await source->identity_token();
}

TEST(IdentityTokenSource, EachRefreshAsksOnceAndGetsTheScriptedResultInOrder) {
  auto fake = std::make_shared<FakeIdentityTokenSource>();
  fake->push("jwt-1");
  fake->push(AuthError::server_error("getJwt callback did not run"));
  fake->push("jwt-2");
  const std::shared_ptr<IdentityTokenSource> source = fake;
  TaskRuntime runtime{TaskRuntime::Options{.worker_threads = 1}};

  auto first = run_on(runtime, one_refresh(source));
  ASSERT_TRUE(first && *first);
  ASSERT_THAT(**first, IsOk());
  EXPECT_EQ((**first)->reveal(), "jwt-1");
  auto second = run_on(runtime, one_refresh(source));
  ASSERT_TRUE(second && *second);
  EXPECT_THAT(**second, HasError(AuthErrorKind::ServerError, ::testing::HasSubstr("did not run")));
  auto third = run_on(runtime, one_refresh(source));
  ASSERT_TRUE(third && *third && **third);
  EXPECT_EQ((**third)->reveal(), "jwt-2");
  EXPECT_EQ(fake->calls(), 3);
}

}  // namespace
}  // namespace trelvo::auth
