#include "device_code/device_code_answers.hpp"

#include <gmock/gmock.h>

#include <string>
#include <variant>

#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using ::testing::Eq;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;

HttpResponse answer(std::uint16_t status, std::string_view body) {
  HttpResponse response;
  response.status = status;
  response.body = SecretBytes::from_text(body);
  return response;
}

constexpr std::uint64_t kNow = 1'700'000'000;

// One answer and the failure it must give.
struct FailureCase {
  const char* name;
  std::uint16_t status;
  std::string_view body;
  AuthErrorKind kind;
  std::string message;
};

Result<PollAnswer> read_poll(std::uint16_t status, std::string_view body) {
  return read_device_token_answer(
      answer(status, body), kNow,
      SessionFields{.region = "eu-west-1.aws", .client_id = "cli", .device_instance_id = {}});
}

constexpr std::string_view kDeviceCode =
    R"({"device_code":"dc-1","user_code":"ABCD-EFGH","verification_uri":"https://v.example/d",)"
    R"("verification_uri_complete":"https://v.example/d?user_code=ABCD-EFGH","expires_in":600,)"
    R"("interval":9})";

TEST(DeviceCodeAnswer, ReadsTheRecordOfA2xxAnswer) {
  auto record = read_device_code_answer(answer(200, kDeviceCode));
  ASSERT_THAT(record, IsOk());
  EXPECT_EQ(record->device_code.reveal(), "dc-1");
  EXPECT_EQ(record->user_code, "ABCD-EFGH");
  EXPECT_EQ(record->verification_uri_complete, "https://v.example/d?user_code=ABCD-EFGH");
  EXPECT_EQ(record->expires_in, 600u);
}

TEST(DeviceCodeAnswer, MapsFailuresByStatusAndBody) {
  const FailureCase kCases[] = {
      {"2xx without the record", 200, R"({"device_code":"x"})", AuthErrorKind::RequestError,
       "missing field `user_code`"},
      {"invalid_client", 401, R"({"error":"invalid_client","error_description":"who?"})",
       AuthErrorKind::InvalidClient, ""},
      {"other code keeps only the description", 400,
       R"({"error":"invalid_request","error_description":"bad form"})", AuthErrorKind::ServerError,
       "Server error: bad form"},
      {"no description", 500, R"({"error":"temporarily_unavailable"})", AuthErrorKind::ServerError,
       "Server error: "},
      {"402 is no billing failure here", 402, R"({"om_code":"USAGE_LIMIT_EXCEEDED"})",
       AuthErrorKind::RequestError, "missing field `error`"},
      {"HTML error page", 502, "<html>bad gateway</html>", AuthErrorKind::RequestError,
       "at line 1 column"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    auto record = read_device_code_answer(answer(c.status, c.body));
    EXPECT_THAT(record, HasError(c.kind, HasSubstr(c.message)));
  }
}

TEST(DeviceTokenAnswer, TellsTheTwoWaitingAnswersApart) {
  auto pending = read_poll(400, R"({"error":"authorization_pending"})");
  ASSERT_THAT(pending, IsOk());
  EXPECT_EQ(std::get<PollWait>(*pending), PollWait::AuthorizationPending);
  auto slow = read_poll(400, R"({"error":"slow_down","error_description":"easy"})");
  ASSERT_THAT(slow, IsOk());
  EXPECT_EQ(std::get<PollWait>(*slow), PollWait::SlowDown);
}

TEST(DeviceTokenAnswer, MakesTheSessionTokenWithOrWithoutRefreshToken) {
  auto full = read_poll(
      200, R"({"access_token":"at","token_type":"bearer","expires_in":3600,"refresh_token":"rt"})");
  ASSERT_THAT(full, IsOk());
  const auto& token = std::get<Token>(*full);
  EXPECT_EQ(token.access_token.reveal(), "at");
  EXPECT_EQ(token.token_type, "bearer");  // as sent, not forced to "Bearer"
  EXPECT_EQ(token.expires_at, kNow + 3600);
  EXPECT_EQ(token.region, "eu-west-1.aws");
  EXPECT_EQ(token.client_id, "cli");
  EXPECT_FALSE(token.device_instance_id);
  ASSERT_TRUE(token.refresh_token);
  EXPECT_EQ(token.refresh_token->reveal(), "rt");
  auto bare = read_poll(
      200, R"({"access_token":"at","token_type":"Bearer","expires_in":1,"refresh_token":null})");
  ASSERT_THAT(bare, IsOk());
  EXPECT_FALSE(std::get<Token>(*bare).refresh_token);
}

TEST(DeviceTokenAnswer, MapsEveryFailureToItsError) {
  const FailureCase kCases[] = {
      {"expired_token", 400, R"({"error":"expired_token","error_description":"x"})",
       AuthErrorKind::TokenExpired, ""},
      {"access_denied", 400, R"({"error":"access_denied","error_description":"no"})",
       AuthErrorKind::AccessDenied, ""},
      {"invalid_grant", 400, R"({"error":"invalid_grant"})", AuthErrorKind::InvalidGrant, ""},
      {"invalid_client", 401, R"({"error":"invalid_client"})", AuthErrorKind::InvalidClient, ""},
      {"unknown code keeps the description", 400,
       R"({"error":"server_busy","error_description":"later"})", AuthErrorKind::ServerError,
       "Server error: later"},
      {"unknown code without description", 400, R"({"error":"whatever"})",
       AuthErrorKind::ServerError, "Server error: "},
      {"402 usage limit", 402, R"({"om_code":" USAGE_LIMIT_EXCEEDED ","error_description":"cap"})",
       AuthErrorKind::UsageLimitExceeded, "cap"},
      {"402 empty body", 402, "", AuthErrorKind::UsageLimitExceeded, "usage limit"},
      {"402 organisation", 402, R"({"om_code":"ORG_NOT_PROVISIONED"})",
       AuthErrorKind::OrgNotProvisioned, "not provisioned"},
      {"402 with an OAuth body is an OAuth error", 402,
       R"({"om_code":"OTHER","error":"access_denied"})", AuthErrorKind::AccessDenied, ""},
      {"HTML body", 502, "<html>bad gateway</html>", AuthErrorKind::ServerError,
       "Server error: 502: unparseable error body: "},
      {"2xx carrying an error", 200, R"({"error":"authorization_pending"})",
       AuthErrorKind::RequestError, "missing field `access_token`"},
  };
  for (const FailureCase& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_THAT(read_poll(c.status, c.body), HasError(c.kind, HasSubstr(c.message)));
  }
}

TEST(DeviceTokenAnswer, UnparseableBodyShowsTheReadersPosition) {
  auto result = read_poll(503, "{\"error\":");
  EXPECT_THAT(result, HasError(AuthErrorKind::ServerError,
                               Eq("Server error: 503: unparseable error body: EOF while parsing "
                                  "a value at line 1 column 9")));
}

}  // namespace
}  // namespace trelvo::auth
