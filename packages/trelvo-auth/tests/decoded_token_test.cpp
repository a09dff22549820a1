// DecodedToken: decoding never fails, the issuer rule, and the workspace check.
#include "decoded_token.hpp"

#include <gmock/gmock.h>

#include <string>

#include "support/jwt.hpp"
#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using ::testing::Eq;
using testing::HasError;
using testing::IsOk;
using testing::kOtherWorkspace;
using testing::kTestWorkspace;
using testing::TestClaims;

WorkspaceId workspace(std::string_view text) { return *WorkspaceId::parse(text); }

TEST(DecodedToken, DecodeKeepsTheTokenAndParsesTheIssuer) {
  const std::string jwt = TestClaims{}.jwt();
  DecodedToken decoded = DecodedToken::decode(SecretString(std::string_view(jwt)));
  EXPECT_EQ(decoded.token.reveal(), jwt);
  const DecodedClaims* claims = decoded.decoded_claims();
  ASSERT_NE(claims, nullptr);
  EXPECT_EQ(claims->iss.href(), "https://eu-west-1.aws.auth.trelvo.dev/");
  EXPECT_EQ(claims->sub, "user:9f1c");
  EXPECT_EQ(claims->workspace.view(), kTestWorkspace);
  ASSERT_EQ(claims->services.count(ServiceKind::Morikeep), 1u);
  EXPECT_EQ(claims->services.at(ServiceKind::Morikeep).href(), "https://morikeep.example.com/");
}

TEST(DecodedToken, FailuresAreKeptAsText) {
  struct Case {
    std::string token;
    std::string failure;
  };
  TestClaims bad_issuer;
  bad_issuer.iss = R"("not a url")";
  TestClaims empty_host;
  empty_host.iss = R"("https://")";
  const Case kCases[] = {
      {"a.b", "JWT must have three segments"},
      {bad_issuer.jwt(), "iss claim is not a valid URL: relative URL without a base"},
      {empty_host.jwt(), "iss claim is not a valid URL: empty host"},
      {"a.QR.c", "base64 decode failed: Invalid last symbol 82, offset 1."},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.token);
    DecodedToken decoded = DecodedToken::decode(SecretString(std::string_view(c.token)));
    EXPECT_EQ(decoded.token.reveal(), c.token);
    ASSERT_NE(decoded.claims_failure(), nullptr);
    EXPECT_EQ(*decoded.claims_failure(), c.failure);
  }
}

TEST(DecodedToken, WorkspaceFromJwtIgnoresTheIssuer) {
  TestClaims claims;
  claims.iss = R"("not a url")";
  auto id = workspace_from_jwt(claims.jwt());
  ASSERT_THAT(id, IsOk());
  EXPECT_EQ(id->view(), kTestWorkspace);
  EXPECT_THAT(
      workspace_from_jwt("a.b"),
      HasError(AuthErrorKind::InvalidToken, Eq("Invalid token: JWT must have three segments")));
}

TEST(DecodedToken, CheckWorkspaceReturnsTheSameTokenOrWipesIt) {
  const std::string jwt = TestClaims{}.jwt();

  auto same = DecodedToken::decode(SecretString(std::string_view(jwt)))
                  .check_workspace(workspace(kTestWorkspace));
  ASSERT_THAT(same, IsOk());
  EXPECT_EQ(same->token.reveal(), jwt);

  DecodedToken other = DecodedToken::decode(SecretString(std::string_view(jwt)));
  auto mismatch = std::move(other).check_workspace(workspace(kOtherWorkspace));
  ASSERT_FALSE(mismatch);
  const auto* payload = mismatch.error().get_if<errors::WorkspaceMismatch>();
  ASSERT_NE(payload, nullptr);
  EXPECT_EQ(payload->expected_workspace.view(), kOtherWorkspace);
  EXPECT_EQ(payload->token_workspace.view(), kTestWorkspace);
  EXPECT_TRUE(other.token.empty());
  EXPECT_EQ(other.token.capacity(), 0u);

  DecodedToken broken = DecodedToken::decode(SecretString(std::string_view("a.b")));
  EXPECT_THAT(
      std::move(broken).check_workspace(workspace(kTestWorkspace)),
      HasError(AuthErrorKind::InvalidToken, Eq("Invalid token: JWT must have three segments")));
  EXPECT_TRUE(broken.token.empty());
}

}  // namespace
}  // namespace trelvo::auth
