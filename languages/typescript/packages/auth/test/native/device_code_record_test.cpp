/*
 * Checks a record that pairs a started device-code flow with copies of the texts shown to the
 * user. started_flow drives the start step to its end against one scripted answer, and the tests
 * then look at the flow through with_flow or remove it through take. After a successful take both
 * calls report AlreadyConsumed; after a with_flow callback has thrown, both report InternalError
 * instead.
 */
#include "device_code_record.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/fake_transport.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::addon {
namespace {

using auth::AuthErrorKind;
using auth::testing::HasError;
using auth::testing::IsOk;
using ::testing::Eq;

// A flow started against a scripted answer.
auth::DeviceCodeFlow started_flow() {
  auth::testing::ScopedEnvVar no_override("OM_OTS_HOST", std::nullopt);
  auto transport = std::make_shared<auth::testing::FakeTransport>();
  transport->push_response(200, R"({"device_code":"dc","user_code":"AB-CD",)"
                                R"("verification_uri":"https://v.example/",)"
                                R"("verification_uri_complete":"https://v.example/?c=AB-CD",)"
                                R"("expires_in":600})");
  boost::asio::io_context io;
  auth::DeviceCodeConfig config{.region = auth::Region::EuWest1,
                                .client_id = "cli",
                                .base_url = *auth::Url::parse("https://ots.example/"),
                                .config_path = std::nullopt,
                                .device_identity = std::nullopt};
  auth::StrategyContext context{.io = io.get_executor(),
                                .blocking = io.get_executor(),
                                .clock = auth::default_clock(),
                                .timer = auth::default_timer(),
                                .transport = transport};
  // Empty until the coroutine below stores its result, which happens inside io.run().
  std::optional<auth::Result<auth::DeviceCodeFlow>> flow;
  boost::asio::co_spawn(
      io,
      [&]() -> boost::asio::awaitable<void> {
        flow.emplace(co_await auth::DeviceCodeFlow::start(std::move(config), context));
      },
      boost::asio::detached);
  // Runs the coroutine on this thread, while the locals it captured by reference are still alive.
  io.run();
  // An exception in the coroutine would be dropped by detached and leave flow empty, so that is
  // checked apart from a failed Result.
  EXPECT_TRUE(flow);
  EXPECT_THAT(*flow, IsOk());
  // The first star opens the optional, the second the Result inside it.
  return std::move(**flow);
}

TEST(DeviceCodeRecord, CopiesTheShownValuesAndKeepsThemAfterTheTake) {
  DeviceCodeRecord record(started_flow());
  EXPECT_EQ(record.user_code, "AB-CD");
  EXPECT_EQ(record.verification_uri, "https://v.example/");
  EXPECT_EQ(record.verification_uri_complete, "https://v.example/?c=AB-CD");
  EXPECT_EQ(record.expires_in, 600.0);
  // The lambda's deduced return type is never a reference, so with_flow hands out a copy of the
  // code.
  auto read = record.flow.with_flow([](const auth::DeviceCodeFlow& f) { return f.user_code(); });
  EXPECT_THAT(read, ::testing::Optional(Eq("AB-CD")));
  // The flow taken here is destroyed at the end of the statement, while the record's own user_code
  // stays readable.
  EXPECT_THAT(record.flow.take(), IsOk());
  EXPECT_EQ(record.user_code, "AB-CD");
  EXPECT_THAT(record.flow.take(), HasError(AuthErrorKind::AlreadyConsumed, ::testing::_));
  EXPECT_THAT(record.flow.with_flow([](const auth::DeviceCodeFlow&) { return true; }),
              HasError(AuthErrorKind::AlreadyConsumed, ::testing::_));
}

TEST(DeviceCodeRecord, AHolderThatThrowsPoisonsTheLock) {
  DeviceCodeRecord record(started_flow());
  // The explicit bool is needed because a body that only throws would be deduced as void. The
  // exception itself must reach the caller unchanged.
  EXPECT_THROW((void)record.flow.with_flow([](const auth::DeviceCodeFlow&) -> bool {
    throw std::runtime_error("launcher blew up");
  }),
               std::runtime_error);
  // Nobody has taken the flow, yet take must refuse it: the poisoned state shows as InternalError,
  // not as AlreadyConsumed.
  EXPECT_THAT(record.flow.take(),
              HasError(AuthErrorKind::InternalError, Eq("Internal error: lock poisoned")));
  EXPECT_THAT(record.flow.with_flow([](const auth::DeviceCodeFlow&) { return true; }),
              HasError(AuthErrorKind::InternalError, Eq("Internal error: lock poisoned")));
}

TEST(DeviceCodeRecord, OfConcurrentTakesExactlyOneGetsTheFlow) {
  DeviceCodeRecord record(started_flow());
  std::atomic<int> taken{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) {
    threads.emplace_back([&] {
      // Of the eight results one tests true and adds 1; the other seven are failures and add
      // nothing.
      if (record.flow.take()) ++taken;
    });
  }
  // Joined before the count is read, and before record and taken, which the threads use by
  // reference, go out of scope.
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(taken.load(), 1);
}

}  // namespace
}  // namespace trelvo::addon
