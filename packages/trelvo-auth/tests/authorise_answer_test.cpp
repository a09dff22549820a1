/*
 * Runs a table of HTTP answers through read_authorise_answer and checks that each becomes a token
 * or an error of the expected kind and text. Rows without an error kind must yield the JWT and
 * expiry that authorise_body wrote into the body; the other rows compare kind and message. One
 * JWT, built before the table, serves the body and the check.
 */
#include "authorise_answer.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <optional>
#include <string>

#include "error.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::TestClaims;

std::string authorise_body(const std::string& jwt, std::uint64_t expiry) {
  return R"({"accessToken":")" + jwt + R"(","expiry":)" + std::to_string(expiry) + "}";
}

TEST(AuthoriseAnswer, AnswersBecomeTokensOrTheirErrors) {
  struct Case {
    const char* name;
    std::uint16_t status;
    std::string body;
    std::optional<AuthErrorKind> error;  // none: a token
    std::string message;
  };
  const std::string jwt = TestClaims{}.jwt();
  // Messages are matched as substrings, so a row may give just a part, as the missing-field row
  // does. The padded om_code must still be recognised, so spaces around it do not count.
  const Case kCases[] = {
      {"2xx answer", 201, authorise_body(jwt, 1234), std::nullopt, ""},
      {"2xx answer that is no record", 200, R"({"accessToken":"x"})", AuthErrorKind::RequestError,
       "missing field `expiry`"},
      {"server failure", 500, "oops", AuthErrorKind::ServerError, "Server error: 500: oops"},
      {"server failure without body", 503, "", AuthErrorKind::ServerError, "Server error: 503: "},
      {"invalid UTF-8 replaced", 400, "a\xff", AuthErrorKind::ServerError,
       "Server error: 400: a\xef\xbf\xbd"},
      {"402 without body", 402, "", AuthErrorKind::UsageLimitExceeded,
       std::string(kUsageLimitDefaultMessage)},
      {"402 organisation", 402,
       R"({"om_code":" ORG_NOT_PROVISIONED ","error_description":"no org"})",
       AuthErrorKind::OrgNotProvisioned, "no org"},
      {"402 of another kind", 402, R"({"om_code":"OTHER"})", AuthErrorKind::ServerError,
       R"(Server error: 402: {"om_code":"OTHER"})"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpResponse response;
    response.status = c.status;
    response.body = SecretBytes::from_text(c.body);
    Result<Token> got = read_authorise_answer(response);
    if (!c.error) {
      // Fatal, because the lines below dereference the result; a failure here also skips the
      // remaining rows.
      ASSERT_THAT(got, IsOk());
      EXPECT_EQ(got->access_token.reveal(), jwt);
      EXPECT_EQ(got->token_type, "Bearer");
      EXPECT_EQ(got->expires_at, 1234u);
      EXPECT_FALSE(got->refresh_token || got->region || got->client_id || got->device_instance_id);
      continue;
    }
    EXPECT_THAT(got, HasError(*c.error, HasSubstr(c.message)));
  }
}

}  // namespace
}  // namespace trelvo::auth
