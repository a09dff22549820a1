#include "error.hpp"

#include <gmock/gmock.h>

#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using ::testing::ElementsAre;
using ::testing::Field;
using ::testing::Optional;

WorkspaceId ws(std::string_view text) { return *WorkspaceId::parse(text); }

TEST(AuthError, EveryVariantHasItsCodeMessageAndHelp) {
  struct Case {
    AuthError error;
    std::string_view code;
    std::string_view message;
    bool has_help;
  };
  const Case cases[] = {
      {AuthError::request_error("boom"), "REQUEST_ERROR", "Request to the auth server failed: boom",
       false},
      {AuthError::access_denied(), "ACCESS_DENIED", "Authorization was denied", false},
      {AuthError::invalid_grant(), "INVALID_GRANT", "Invalid grant", false},
      {AuthError::invalid_client(), "INVALID_CLIENT", "Invalid client", false},
      {AuthError::invalid_url("relative URL without a base"), "INVALID_URL",
       "Invalid URL: relative URL without a base", false},
      {AuthError::unsupported_region(RegionError{"x"}), "INVALID_REGION",
       "Unsupported region: Invalid region: x", true},
      {AuthError::invalid_orn(OrnError{"orn:x"}), "INVALID_ORN",
       "Invalid workspace ORN: Invalid ORN: orn:x", true},
      {AuthError::invalid_workspace_id(InvalidWorkspaceId{"abc"}), "INVALID_WORKSPACE_ID",
       "Invalid workspace ID: Invalid workspace ID: abc", false},
      {AuthError::missing_workspace_orn(), "MISSING_WORKSPACE_ORN",
       "Workspace ORN is required when using an access key \u2014 set OM_WORKSPACE_ORN or call "
       "AutoStrategyBuilder::with_workspace_orn",
       true},
      {AuthError::not_authenticated(), "NOT_AUTHENTICATED", "Not authenticated", true},
      {AuthError::token_expired(), "EXPIRED_TOKEN", "Token expired", false},
      {AuthError::invalid_access_key(AccessKeyError{AccessKeyErrorKind::MissingPrefix}),
       "INVALID_ACCESS_KEY", "Invalid access key: access key must start with \"OMAK\"", true},
      {AuthError::invalid_token("JWT must have three segments"), "INVALID_TOKEN",
       "Invalid token: JWT must have three segments", false},
      {AuthError::usage_limit_exceeded(""), "USAGE_LIMIT_EXCEEDED", "", true},
      {AuthError::org_not_provisioned("not set up"), "ORG_NOT_PROVISIONED", "not set up", true},
      {AuthError::server_error("500: oops"), "SERVER_ERROR", "Server error: 500: oops", false},
      {AuthError::already_consumed(), "ALREADY_CONSUMED", "Handle already consumed", false},
      {AuthError::internal_error("x"), "INTERNAL_ERROR", "Internal error: x", false},
      {AuthError::custom_error("Server error: 500: oops"), "CUSTOM", "Server error: 500: oops",
       false},
      {AuthError::store_error(TokenStoreError::no_current_workspace()), "STORE_ERROR",
       "Token store error: No current workspace set. Run `daskor login` or `daskor workspaces "
       "switch` first.",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.debug());
    EXPECT_EQ(c.error.code(), c.code);
    EXPECT_EQ(c.error.message(), c.message);
    EXPECT_EQ(c.error.help().has_value(), c.has_help);
    EXPECT_TRUE(c.error.details().empty());
  }
}

TEST(AuthError, OnlyBillingFailuresHavePageAddresses) {
  const auto usage = AuthError::usage_limit_exceeded("");
  const auto org = AuthError::org_not_provisioned("x");
  ASSERT_TRUE(usage.url().has_value());
  ASSERT_TRUE(org.url().has_value());
  EXPECT_THAT(*usage.url(), ::testing::StartsWith("https://"));
  EXPECT_THAT(*usage.url(), ::testing::EndsWith("/billing"));
  EXPECT_THAT(*org.url(), ::testing::EndsWith("/support"));
  EXPECT_EQ(AuthError::server_error("x").url(), std::nullopt);
  EXPECT_EQ(AuthError::not_authenticated().url(), std::nullopt);
}

TEST(AuthError, WorkspaceMismatchNamesTokenWorkspaceFirstAndHasSortedDetails) {
  const auto e = AuthError::workspace_mismatch(ws("AAAAAAAAAAAAAAAA"), ws("ZVATKW3VHMFG27DY"));
  EXPECT_EQ(e.message(),
            "Workspace mismatch: token issued for ZVATKW3VHMFG27DY, but strategy is configured "
            "for AAAAAAAAAAAAAAAA");
  EXPECT_THAT(e.details(), ElementsAre(AllOf(Field(&ErrorDetail::key, "actual"),
                                             Field(&ErrorDetail::value, "ZVATKW3VHMFG27DY")),
                                       AllOf(Field(&ErrorDetail::key, "expected"),
                                             Field(&ErrorDetail::value, "AAAAAAAAAAAAAAAA"))));
  EXPECT_EQ(e.debug(),
            "WorkspaceMismatch { expected_workspace: WorkspaceId(\"AAAAAAAAAAAAAAAA\"), "
            "token_workspace: WorkspaceId(\"ZVATKW3VHMFG27DY\") }");
  EXPECT_THAT(e.help(), Optional(::testing::HasSubstr("\u2014 check which workspace")));
}

TEST(AuthError, DebugFormsShowNameAndPayload) {
  EXPECT_EQ(AuthError::token_expired().debug(), "TokenExpired");
  EXPECT_EQ(AuthError::store_error(TokenStoreError::no_current_workspace()).debug(),
            "StoreError(NoCurrentWorkspace)");
  EXPECT_EQ(AuthError::store_error(TokenStoreError::not_found("/x/auth.json")).debug(),
            "StoreError(NotFound { path: \"/x/auth.json\" })");
  EXPECT_EQ(AuthError::server_error("a\"b\n").debug(), "ServerError(\"a\\\"b\\n\")");
}

TEST(AuthErrorFromCode, RebuildsByExactCode) {
  struct Case {
    std::string_view code;
    std::string_view message;
    AuthErrorKind kind;
    std::string rebuilt_message;
  };
  const Case cases[] = {
      {"EXPIRED_TOKEN", "anything", AuthErrorKind::TokenExpired, "Token expired"},
      {"expired_token", "Token expired", AuthErrorKind::CustomError, "Token expired"},
      {"ACCESS_DENIED", "", AuthErrorKind::AccessDenied, "Authorization was denied"},
      {"INVALID_GRANT", "", AuthErrorKind::InvalidGrant, "Invalid grant"},
      {"INVALID_CLIENT", "", AuthErrorKind::InvalidClient, "Invalid client"},
      {"ALREADY_CONSUMED", "", AuthErrorKind::AlreadyConsumed, "Handle already consumed"},
      {"NOT_AUTHENTICATED", "", AuthErrorKind::NotAuthenticated, "Not authenticated"},
      {"MISSING_WORKSPACE_ORN", "", AuthErrorKind::MissingWorkspaceOrn,
       AuthError::missing_workspace_orn().message()},
      {"USAGE_LIMIT_EXCEEDED", "", AuthErrorKind::UsageLimitExceeded,
       std::string(kUsageLimitDefaultMessage)},
      {"USAGE_LIMIT_EXCEEDED", " \t ", AuthErrorKind::UsageLimitExceeded,
       std::string(kUsageLimitDefaultMessage)},
      {"USAGE_LIMIT_EXCEEDED", "\u00a0", AuthErrorKind::UsageLimitExceeded,
       std::string(kUsageLimitDefaultMessage)},
      {"ORG_NOT_PROVISIONED", "  not  set up ", AuthErrorKind::OrgNotProvisioned, "  not  set up "},
      {"ORG_NOT_PROVISIONED", "", AuthErrorKind::OrgNotProvisioned,
       std::string(kOrgNotProvisionedDefaultMessage)},
      {"WORKSPACE_MISMATCH", "Workspace mismatch: x", AuthErrorKind::CustomError,
       "Workspace mismatch: x"},
      {"SERVER_ERROR", "Server error: 500: oops", AuthErrorKind::CustomError,
       "Server error: 500: oops"},
      {"STORE_ERROR", "Token store error: x", AuthErrorKind::CustomError, "Token store error: x"},
      {"CUSTOM", "c", AuthErrorKind::CustomError, "c"},
      {"EXPIRED_TOKEN ", "m", AuthErrorKind::CustomError, "m"},
      {"", "", AuthErrorKind::CustomError, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.code) + " / " + std::string(c.message));
    const auto e = AuthError::from_code(c.code, c.message);
    EXPECT_EQ(e.kind(), c.kind);
    EXPECT_EQ(e.message(), c.rebuilt_message);
  }
}

TEST(AuthErrorFromCode, RebuiltCustomErrorHasNoHelpUrlOrDetails) {
  const auto original =
      AuthError::workspace_mismatch(ws("AAAAAAAAAAAAAAAA"), ws("BBBBBBBBBBBBBBBB"));
  const auto e = AuthError::from_code(original.code(), original.message());
  EXPECT_EQ(e.code(), "CUSTOM");
  EXPECT_EQ(e.message(), original.message());
  EXPECT_EQ(e.help(), std::nullopt);
  EXPECT_EQ(e.url(), std::nullopt);
  EXPECT_TRUE(e.details().empty());
  // A rebuilt billing failure keeps the help and page of its variant.
  const auto billing = AuthError::from_code("USAGE_LIMIT_EXCEEDED", "over");
  EXPECT_TRUE(billing.help().has_value());
  EXPECT_TRUE(billing.url().has_value());
}

TEST(TokenStoreError, MessagesOfEveryKind) {
  EXPECT_EQ(TokenStoreError::home_dir_not_found().message(), "Could not determine home directory");
  EXPECT_EQ(TokenStoreError::not_found("/h/.ombrel/workspaces/X/auth.json").message(),
            "Profile not found: /h/.ombrel/workspaces/X/auth.json");
  EXPECT_EQ(TokenStoreError::invalid_filename("..").message(), "Invalid profile filename: ..");
  EXPECT_EQ(TokenStoreError::invalid_workspace_id("").message(), "Invalid workspace ID: ");
  EXPECT_EQ(TokenStoreError::json("trailing characters at line 1 column 3").message(),
            "JSON error: trailing characters at line 1 column 3");
  EXPECT_EQ(TokenStoreError::io_invalid_input("target path has no file name").message(),
            "I/O error: target path has no file name");
  EXPECT_THAT(
      TokenStoreError::io(std::error_code(ENOENT, std::system_category())).message(),
      ::testing::AllOf(::testing::StartsWith("I/O error: "), ::testing::EndsWith("(os error 2)")));
}

}  // namespace
}  // namespace trelvo::auth
