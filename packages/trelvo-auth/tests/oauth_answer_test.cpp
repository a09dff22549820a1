/*
 * Hand-built HTTP answers go through the OAuth readers, and the tests compare the token, error
 * record or failure that comes out. The endpoint passed along decides which record is expected and
 * which error codes get a kind of their own. For the two token endpoints one call goes from answer
 * to token or failure; for kDeviceCode the error record is read first and then turned into a
 * failure in a second call. The current time is an argument, so no clock is involved and expiries
 * can be checked exactly.
 */
#include "oauth_answer.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "error.hpp"
#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using E = OAuthEndpoint;

// A fixed time handed to the readers, so a lifetime of 60 must give exactly kNow + 60.
constexpr std::uint64_t kNow = 1'700'000'000;
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();

HttpResponse answer(std::uint16_t status, const std::string& body) {
  HttpResponse response;
  response.status = status;
  response.body = SecretBytes::from_text(body);
  return response;
}

// The three values differ from each other, so a token that mixed up two of the fields would fail
// the comparison.
SessionFields session() {
  return SessionFields{.region = "eu-west-1.aws", .client_id = "cli", .device_instance_id = "dev"};
}

// kMax - 10 plus 10 is the last sum that fits. With 11, plain unsigned addition would wrap round
// to 0 and a long-lived token would look expired, so the result has to stay at kMax.
TEST(OAuthAnswer, ExpiryIsNowPlusLifetimeSaturatingAtTheLargestTime) {
  EXPECT_EQ(expires_at_after(kNow, 3600), kNow + 3600);
  EXPECT_EQ(expires_at_after(kNow, 0), kNow);
  EXPECT_EQ(expires_at_after(kMax - 10, 10), kMax);
  EXPECT_EQ(expires_at_after(kMax - 10, 11), kMax);
  EXPECT_EQ(expires_at_after(kNow, kMax), kMax);
}

TEST(OAuthAnswer, TokenAnswersBecomeTokensWithTheSessionFields) {
  for (E endpoint : {E::kToken, E::kDeviceToken}) {
    SCOPED_TRACE(static_cast<int>(endpoint));
    // The answer is a JSON object with a member the record does not know, "other", which must be
    // skipped and not rejected.
    auto full = read_oauth_token_answer(
        answer(200, R"({"access_token":"at","token_type":"bearer","expires_in":60,)"
                    R"("refresh_token":"rt","other":[1]})"),
        endpoint, kNow, session());
    // The check has to stop the test here, because the lines below dereference the result.
    ASSERT_THAT(full, IsOk());
    EXPECT_EQ(full->access_token.reveal(), "at");
    EXPECT_EQ(full->token_type, "bearer");  // as sent, not forced to "Bearer"
    EXPECT_EQ(full->expires_at, kNow + 60);
    ASSERT_TRUE(full->refresh_token);
    EXPECT_EQ(full->refresh_token->reveal(), "rt");
    EXPECT_EQ(full->region, "eu-west-1.aws");
    EXPECT_EQ(full->client_id, "cli");
    EXPECT_EQ(full->device_instance_id, "dev");

    // The same record written as an array is read by position: access token, type, lifetime,
    // refresh token. The null means no refresh token, the empty session leaves the other optional
    // fields unset, and the lifetime is the largest 64-bit number, so the expiry saturates. Status
    // 201 shows that success is not limited to 200.
    auto bare = read_oauth_token(answer(201, R"(["at","Bearer",18446744073709551615,null])"),
                                 endpoint, kNow, {});
    ASSERT_THAT(bare, IsOk());
    EXPECT_FALSE(bare->refresh_token || bare->region || bare->client_id ||
                 bare->device_instance_id);
    EXPECT_EQ(bare->expires_at, kMax);
  }
  // Each endpoint's record names itself in the reader's errors.
  EXPECT_THAT(read_oauth_token(answer(200, "[]"), E::kToken, kNow, {}),
              HasError(AuthErrorKind::RequestError, HasSubstr("struct RefreshResponse")));
  EXPECT_THAT(read_oauth_token(answer(200, "[]"), E::kDeviceToken, kNow, {}),
              HasError(AuthErrorKind::RequestError, HasSubstr("struct TokenResponse")));
  // Asking for a token with kDeviceCode is a misuse by the caller, not a bad answer, hence an
  // InternalError whatever its message.
  EXPECT_THAT(read_oauth_token(answer(200, "{}"), E::kDeviceCode, kNow, {}),
              HasError(AuthErrorKind::InternalError, ::testing::_));
}

TEST(OAuthAnswer, ErrorAnswersFollowEachEndpointsRules) {
  struct Case {
    const char* name;
    E endpoint;
    std::uint16_t status;
    std::string body;
    AuthErrorKind kind;
    // Empty in rows where only the kind matters, since HasSubstr("") matches any message.
    std::string message;  // a part of the display message
  };
  // This is not JSON at all, whereas the "[]" rows parse as JSON but lack the record's fields. The
  // two fail at different points, so their messages differ.
  const std::string bad_json = "<html>";
  const Case kCases[] = {
      // A 2xx body carrying an error is no token.
      {"2xx error body", E::kToken, 200, R"({"error":"invalid_grant"})",
       AuthErrorKind::RequestError, "missing field `access_token`"},
      // Codes with a variant of their own, compared exactly.
      {"invalid_grant", E::kToken, 400, R"({"error":"invalid_grant"})", AuthErrorKind::InvalidGrant,
       ""},
      {"access_denied", E::kToken, 400, R"({"error":"access_denied"})", AuthErrorKind::AccessDenied,
       ""},
      {"invalid_client", E::kToken, 401, R"({"error":"invalid_client"})",
       AuthErrorKind::InvalidClient, ""},
      {"codes are case-sensitive", E::kToken, 400,
       R"({"error":"Invalid_Grant","error_description":"d"})", AuthErrorKind::ServerError,
       "Server error: d"},
      {"expired_token at oauth/token is no variant", E::kToken, 400,
       R"({"error":"expired_token","error_description":"gone"})", AuthErrorKind::ServerError,
       "Server error: gone"},
      {"expired_token while polling", E::kDeviceToken, 400, R"({"error":"expired_token"})",
       AuthErrorKind::TokenExpired, ""},
      {"access_denied while polling", E::kDeviceToken, 400, R"({"error":"access_denied"})",
       AuthErrorKind::AccessDenied, ""},
      {"invalid_grant while polling", E::kDeviceToken, 400, R"({"error":"invalid_grant"})",
       AuthErrorKind::InvalidGrant, ""},
      {"invalid_client at the start", E::kDeviceCode, 400, R"({"error":"invalid_client"})",
       AuthErrorKind::InvalidClient, ""},
      {"access_denied at the start is no variant", E::kDeviceCode, 400,
       R"({"error":"access_denied","error_description":"no"})", AuthErrorKind::ServerError,
       "Server error: no"},
      {"other code: the description alone", E::kDeviceToken, 400, R"(["server_busy","try later"])",
       AuthErrorKind::ServerError, "Server error: try later"},
      {"other code without description", E::kToken, 500, R"({"error":"x"})",
       AuthErrorKind::ServerError, "Server error: "},
      // Billing answers at the token endpoints; none at the start.
      {"402 billing at oauth/token", E::kToken, 402, "", AuthErrorKind::UsageLimitExceeded, ""},
      {"402 billing while polling", E::kDeviceToken, 402,
       R"({"om_code":"ORG_NOT_PROVISIONED","error_description":"no org"})",
       AuthErrorKind::OrgNotProvisioned, "no org"},
      {"402 at the start is an error record", E::kDeviceCode, 402,
       R"({"error":"slow","error_description":"pay"})", AuthErrorKind::ServerError,
       "Server error: pay"},
      // Unreadable error bodies.
      {"unparseable at oauth/token", E::kToken, 502, bad_json, AuthErrorKind::ServerError,
       "Server error: 502: unparseable error body: "},
      {"unparseable while polling names its record", E::kDeviceToken, 400, "[]",
       AuthErrorKind::ServerError, "struct ErrorResponse"},
      {"unparseable at oauth/token names its record", E::kToken, 400, "[]",
       AuthErrorKind::ServerError, "struct RefreshErrorResponse"},
      {"unparseable at the start", E::kDeviceCode, 502, bad_json, AuthErrorKind::RequestError,
       " at line 1 column"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const HttpResponse response = answer(c.status, c.body);
    // At this endpoint reading and judging are separate calls. A readable body gives a record that
    // oauth_error_failure maps to a failure, as in the "slow" row; an unreadable one leaves the
    // reader's own error, which is a RequestError here and not a ServerError.
    if (c.endpoint == E::kDeviceCode) {
      auto read = read_oauth_error(response, c.endpoint);
      const AuthError got = read ? oauth_error_failure(*read, c.endpoint) : read.error();
      EXPECT_THAT(got, HasError(c.kind, HasSubstr(c.message)));
      continue;
    }
    // The time and the session fields play no part in these rows, since none of them yields a
    // token.
    EXPECT_THAT(read_oauth_token_answer(response, c.endpoint, kNow, {}),
                HasError(c.kind, HasSubstr(c.message)));
  }
}

// authorization_pending and slow_down come back as plain records rather than failures, so that a
// polling loop can compare the code and carry on.
TEST(OAuthAnswer, WaitingAnswersAreReadForThePollingToActOn) {
  auto pending =
      read_oauth_error(answer(400, R"({"error":"authorization_pending"})"), E::kDeviceToken);
  ASSERT_THAT(pending, IsOk());
  EXPECT_EQ(pending->error, kAuthorizationPending);
  // A missing description reads as an empty string, which is also why the row without one expects
  // "Server error: " with nothing after it.
  EXPECT_EQ(pending->error_description, "");
  auto slow = read_oauth_error(answer(400, R"({"error":"slow_down","error_description":"x"})"),
                               E::kDeviceToken);
  ASSERT_THAT(slow, IsOk());
  // Compares code and description together; the line after the assertion then ties the constant to
  // the literal code.
  EXPECT_EQ(*slow, (OAuthError{"slow_down", "x"}));
  EXPECT_EQ(slow->error, kSlowDown);
}

}  // namespace
}  // namespace trelvo::auth
