#include <gmock/gmock.h>

#include <chrono>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "device_code/mod.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_timer.hpp"
#include "support/fake_transport.hpp"
#include "support/io_threads.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"
#include "token_store.hpp"

namespace trelvo::auth {
namespace {

using std::chrono::seconds;
using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeTimer;
using testing::FakeTransport;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::kTestWorkspace;
using testing::read_whole_file;
using testing::ScopedEnvVar;
using testing::TempConfigDir;
using testing::TestClaims;

constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::string_view kPending = R"({"error":"authorization_pending"})";
constexpr std::string_view kSlowDown = R"({"error":"slow_down"})";

std::string device_code_body(std::uint64_t expires_in) {
  return R"({"device_code":"dc-secret","user_code":"WDJB-MJHT",)"
         R"("verification_uri":"https://ots.example/device",)"
         R"("verification_uri_complete":"https://ots.example/device?user_code=WDJB-MJHT",)"
         R"("expires_in":)" +
         std::to_string(expires_in) + "}";
}

std::string token_body(const std::string& jwt,
                       std::string_view extra = R"(,"refresh_token":"rt-1")",
                       std::uint64_t expires_in = 3600, std::string_view type = "Bearer") {
  return R"({"access_token":")" + jwt + R"(","token_type":")" + std::string(type) +
         R"(","expires_in":)" + std::to_string(expires_in) + std::string(extra) + "}";
}

std::vector<seconds> in_seconds(const std::vector<std::chrono::steady_clock::duration>& waits) {
  std::vector<seconds> out;
  for (auto wait : waits) out.push_back(std::chrono::duration_cast<seconds>(wait));
  return out;
}

class DeviceCodeFlowTest : public ::testing::Test {
 protected:
  // The task's result; a task that does not finish in time fails the test (and throws here).
  // (Held in an optional inside the task: a flow's Result has no default value.)
  template <class T>
  T run(boost::asio::awaitable<T> task) {
    auto held = [](boost::asio::awaitable<T> inner) -> boost::asio::awaitable<std::optional<T>> {
      co_return co_await std::move(inner);
    };
    return *io_.run(held(std::move(task))).value();
  }

  StrategyContext context() {
    return StrategyContext{.io = io_.executor(),
                           .blocking = io_.executor(),
                           .clock = clock_,
                           .timer = timer_,
                           .transport = transport_};
  }

  DeviceCodeConfig config() {
    return DeviceCodeConfig{.region = Region::EuWest1,
                            .client_id = "cli-1",
                            .base_url = *Url::parse("https://ots.example/base"),
                            .config_path = config_.path(),
                            .device_identity = std::nullopt};
  }

  DeviceCodeFlow started(std::uint64_t expires_in, DeviceCodeConfig with) {
    transport_->push_response(200, device_code_body(expires_in));
    auto flow = run(DeviceCodeFlow::start(std::move(with), context()));
    EXPECT_THAT(flow, IsOk());
    return std::move(*flow);
  }
  DeviceCodeFlow started(std::uint64_t expires_in = 600) { return started(expires_in, config()); }

  Result<Token> poll(DeviceCodeFlow flow) {
    return run(DeviceCodeFlow::poll_for_token(std::move(flow), context()));
  }

  void push_pending(int times) {
    for (int i = 0; i < times; ++i) transport_->push_response(400, kPending);
  }
  void push_token() { transport_->push_response(200, token_body(TestClaims{}.jwt())); }
  std::size_t poll_requests() const { return transport_->requests().size() - 1; }

  std::optional<std::string> current_workspace() const {
    return read_whole_file(config_.path() / "current_workspace");
  }
  std::filesystem::path auth_json() const {
    return config_.path() / "workspaces" / std::string(kTestWorkspace) / "auth.json";
  }

  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  TempConfigDir config_;
  testing::IoThreads io_{1};
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(kNow);
  std::shared_ptr<FakeTimer> timer_ = std::make_shared<FakeTimer>();
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

TEST_F(DeviceCodeFlowTest, StartPostsTheClientIdAndKeepsTheAnswer) {
  DeviceCodeFlow flow = started(900);
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://ots.example/base/oauth/device/code");
  EXPECT_EQ(requests[0].body, "client_id=cli-1");
  EXPECT_EQ(requests[0].headers.at(0).second, "application/x-www-form-urlencoded");
  EXPECT_EQ(flow.token_url().href(), "https://ots.example/base/oauth/device/token");
  EXPECT_EQ(flow.user_code(), "WDJB-MJHT");
  EXPECT_EQ(flow.verification_uri(), "https://ots.example/device");
  EXPECT_EQ(flow.verification_uri_complete(), "https://ots.example/device?user_code=WDJB-MJHT");
  EXPECT_EQ(flow.expires_in(), 900u);
}

TEST_F(DeviceCodeFlowTest, StartSendsTheDeviceIdentityOnlyWhenGiven) {
  DeviceCodeConfig with = config();
  with.device_identity =
      DeviceIdentity{.device_instance_id = *Uuid::parse("6F9619FF-8B86-4011-B42D-00C04FC964FF"),
                     .device_name = "build box"};
  DeviceCodeFlow flow = started(600, std::move(with));
  EXPECT_EQ(transport_->requests()[0].body,
            "client_id=cli-1&device_instance_id=6f9619ff-8b86-4011-b42d-00c04fc964ff"
            "&device_name=build+box");
  push_token();
  auto token = poll(std::move(flow));
  ASSERT_THAT(token, IsOk());
  EXPECT_EQ(token->device_instance_id, "6f9619ff-8b86-4011-b42d-00c04fc964ff");
}

TEST_F(DeviceCodeFlowTest, StartFailsWithTheTransportOrTheAnswer) {
  transport_->push_error(TransportError::client(TransportErrorKind::kSend,
                                                "https://ots.example/base/oauth/device/code"));
  EXPECT_THAT(run(DeviceCodeFlow::start(config(), context())),
              HasError(AuthErrorKind::RequestError, HasSubstr("oauth/device/code")));
  transport_->push_response(401, R"({"error":"invalid_client"})");
  EXPECT_THAT(run(DeviceCodeFlow::start(config(), context())),
              HasError(AuthErrorKind::InvalidClient, ::testing::_));
}

TEST_F(DeviceCodeFlowTest, PollsWithTheDeviceCodeGrant) {
  DeviceCodeFlow flow = started();
  push_token();
  ASSERT_THAT(poll(std::move(flow)), IsOk());
  const auto request = transport_->requests().at(1);
  EXPECT_EQ(request.url, "https://ots.example/base/oauth/device/token");
  EXPECT_EQ(request.body,
            "client_id=cli-1&device_code=dc-secret"
            "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
  EXPECT_TRUE(timer_->waits().empty());  // the first request is sent at once
}

TEST_F(DeviceCodeFlowTest, IntervalStartsAtFiveSecondsAndGrowsWithSlowDown) {
  struct Case {
    const char* name;
    std::vector<std::string_view> answers;
    std::vector<seconds> waits;
  };
  const Case kCases[] = {
      {"pending three times", {kPending, kPending, kPending}, {seconds(5), seconds(5), seconds(5)}},
      {"slow_down twice, then pending",
       {kSlowDown, kSlowDown, kPending},
       {seconds(10), seconds(15), seconds(15)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    timer_ = std::make_shared<FakeTimer>();
    transport_ = std::make_shared<FakeTransport>();
    DeviceCodeFlow flow = started();
    for (std::string_view body : c.answers) transport_->push_response(400, body);
    push_token();
    EXPECT_THAT(poll(std::move(flow)), IsOk());
    EXPECT_EQ(in_seconds(timer_->waits()), c.waits);
    EXPECT_EQ(poll_requests(), c.answers.size() + 1);
  }
}

TEST_F(DeviceCodeFlowTest, DeadlineIsTestedBeforeEveryRequestAndNoWaitIsShortened) {
  struct Case {
    const char* name;
    std::uint64_t expires_in;
    int pending;           // answers scripted
    std::size_t requests;  // requests sent before TokenExpired
    std::vector<seconds> waits;
  };
  const Case kCases[] = {
      {"expires_in 0 sends nothing", 0, 0, 0, {}},
      {"a wait past the deadline ends the polling", 12, 3, 3, {seconds(5), seconds(5), seconds(5)}},
      {"reaching the deadline exactly ends it", 10, 2, 2, {seconds(5), seconds(5)}},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    timer_ = std::make_shared<FakeTimer>();
    transport_ = std::make_shared<FakeTransport>();
    DeviceCodeFlow flow = started(c.expires_in);
    push_pending(c.pending);
    EXPECT_THAT(poll(std::move(flow)), HasError(AuthErrorKind::TokenExpired, ::testing::_));
    EXPECT_EQ(poll_requests(), c.requests);
    EXPECT_EQ(in_seconds(timer_->waits()), c.waits);
    EXPECT_EQ(transport_->unanswered(), 0u);
  }
  EXPECT_FALSE(current_workspace());
}

TEST_F(DeviceCodeFlowTest, DeadlineCountsFromTheStartOfPolling) {
  DeviceCodeFlow flow = started(10);
  timer_->advance(std::chrono::hours(1));  // the person took an hour before polling began
  push_pending(1);
  push_token();
  EXPECT_THAT(poll(std::move(flow)), IsOk());
  EXPECT_EQ(poll_requests(), 2u);
}

TEST_F(DeviceCodeFlowTest, HugeLifetimesClampInsteadOfOverflowing) {
  constexpr std::uint64_t kHuge = std::numeric_limits<std::uint64_t>::max();
  DeviceCodeFlow flow = started(kHuge);
  timer_->advance(std::chrono::hours(24 * 365 * 100));
  push_pending(1);
  transport_->push_response(200, token_body(TestClaims{}.jwt(), "", kHuge));
  auto token = poll(std::move(flow));
  ASSERT_THAT(token, IsOk());
  EXPECT_EQ(token->expires_at, kHuge);
  const auto result = PollForTokenResult::from_token(*token, kNow);
  EXPECT_EQ(result.expires_at, static_cast<double>(kHuge));
}

TEST_F(DeviceCodeFlowTest, StopsAtOnceOnAFailure) {
  DeviceCodeFlow flow = started();
  push_pending(1);
  transport_->push_response(402, R"({"om_code":"ORG_NOT_PROVISIONED"})");
  EXPECT_THAT(poll(std::move(flow)), HasError(AuthErrorKind::OrgNotProvisioned, ::testing::_));
  EXPECT_EQ(poll_requests(), 2u);
  EXPECT_EQ(in_seconds(timer_->waits()), std::vector<seconds>{seconds(5)});
}

TEST_F(DeviceCodeFlowTest, StoresTheSessionThenMakesItsWorkspaceCurrent) {
  DeviceCodeFlow flow = started();
  const std::string jwt = TestClaims{}.jwt();
  transport_->push_response(200, token_body(jwt, R"(,"refresh_token":"rt-1")", 3600, "bEaReR"));
  auto token = poll(std::move(flow));
  ASSERT_THAT(token, IsOk());
  EXPECT_EQ(current_workspace(), std::string(kTestWorkspace));
  EXPECT_EQ(read_whole_file(auth_json()),
            "{\n  \"access_token\": \"" + jwt +
                "\",\n  \"refresh_token\": \"rt-1\",\n  \"token_type\": \"bEaReR\",\n"
                "  \"expires_at\": 1700003600,\n  \"region\": \"eu-west-1.aws\",\n"
                "  \"client_id\": \"cli-1\"\n}");
  EXPECT_EQ(PollForTokenResult::from_token(*token, kNow + 100).expires_in, 3500.0);
  EXPECT_EQ(PollForTokenResult::from_token(*token, kNow + 9999).expires_in, 0.0);
}

TEST_F(DeviceCodeFlowTest, UsesTheConfigurationDirectoryOfTheEnvironmentByDefault) {
  DeviceCodeConfig with = config();
  with.config_path.reset();  // TempConfigDir points OM_CONFIG_PATH at the same directory
  DeviceCodeFlow flow = started(600, std::move(with));
  transport_->push_response(200, token_body(TestClaims{}.jwt(), ""));
  auto token = poll(std::move(flow));
  ASSERT_THAT(token, IsOk());
  EXPECT_FALSE(token->refresh_token);
  EXPECT_EQ(current_workspace(), std::string(kTestWorkspace));
  EXPECT_THAT(read_whole_file(auth_json()), ::testing::Optional(HasSubstr("\"cli-1\"")));
}

TEST_F(DeviceCodeFlowTest, WritesNothingForATokenWithoutAWorkspace) {
  DeviceCodeFlow flow = started();
  TestClaims claims;
  claims.workspace = R"("ws:lowercase")";
  transport_->push_response(200, token_body(claims.jwt()));
  EXPECT_THAT(poll(std::move(flow)), HasError(AuthErrorKind::InvalidToken, HasSubstr("lowercase")));
  EXPECT_FALSE(current_workspace());
  EXPECT_FALSE(std::filesystem::exists(config_.path() / "workspaces"));
}

TEST_F(DeviceCodeFlowTest, AFailedSessionWriteLeavesTheCurrentWorkspaceAlone) {
  config_.write_file("current_workspace", "AAAABBBBCCCCDDDD");
  std::filesystem::create_directories(auth_json());  // a directory where auth.json goes
  DeviceCodeFlow flow = started();
  push_token();
  EXPECT_THAT(poll(std::move(flow)), HasError(AuthErrorKind::StoreError, ::testing::_));
  EXPECT_EQ(current_workspace(), "AAAABBBBCCCCDDDD");
}

}  // namespace
}  // namespace trelvo::auth
