/*
 * Pins the text that carries an AuthError into JavaScript. js_error_payload gives one compact JSON
 * object with the error's details first, then type and message, then help and url where the error
 * has them; to_js_error puts a marker in front and makes the whole the message of a generic
 * failure. Expected values are literal text, so a changed key order, spacing or escape fails here.
 */
#include "js_error.hpp"

#include <gmock/gmock.h>

#include "build_config.hpp"

namespace trelvo::addon {
namespace {

using auth::AuthError;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The text must be a valid workspace ID, since the parse result is dereferenced unchecked.
auth::WorkspaceId ws(std::string_view text) { return *auth::WorkspaceId::parse(text); }

// Takes the host from the build configuration, so the expected URL follows whichever host is built
// in.
std::string dashboard_billing() {
  return std::string("https://") + auth::build::kDashboardHost + "/billing";
}

TEST(ToJsError, PayloadHasDetailsTypeMessageHelpAndUrlInOrder) {
  struct Case {
    const char* name;
    AuthError error;
    std::string payload;
  };
  const Case cases[] = {
      {"no help, no url, no details", AuthError::token_expired(),
       R"({"type":"EXPIRED_TOKEN","message":"Token expired"})"},
      {"details first, help with a raw em dash",
       AuthError::workspace_mismatch(ws("AAAAAAAAAAAAAAAA"), ws("ZVATKW3VHMFG27DY")),
       R"({"actual":"ZVATKW3VHMFG27DY","expected":"AAAAAAAAAAAAAAAA","type":"WORKSPACE_MISMATCH",)"
       R"("message":"Workspace mismatch: token issued for ZVATKW3VHMFG27DY, but strategy is )"
       R"(configured for AAAAAAAAAAAAAAAA","help":"The access key or workspace ORN is scoped to a )"
       "different workspace than the one requested \xe2\x80\x94 check which workspace the "
       R"(credential belongs to."})"},
      {"custom has neither help nor url", AuthError::custom_error("x"),
       R"({"type":"CUSTOM","message":"x"})"},
      {"quotes in a key error are escaped",
       AuthError::invalid_access_key({auth::AccessKeyErrorKind::MissingPrefix}),
       R"({"type":"INVALID_ACCESS_KEY","message":"Invalid access key: access key must start )"
       R"(with \"OMAK\"","help":)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string payload = js_error_payload(c.error);
    // An expectation ending in '}' is a whole object and must match exactly. The access-key case
    // stops after "help": and is compared as a prefix, which leaves the wording of its help open.
    if (c.payload.back() == '}') {
      EXPECT_EQ(payload, c.payload);
    } else {
      EXPECT_THAT(payload, StartsWith(c.payload));
    }
  }
}

TEST(ToJsError, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // The literal is split after \x01 because a hex escape takes as many digits as follow, and the f
  // of "f/g" would be read as one.
  const std::string payload =
      js_error_payload(AuthError::server_error("a\"b\\c\nd\te\x01"
                                               "f/g\xc3\xa9\x7f\x1b\b\f\r"));
  EXPECT_THAT(payload, HasSubstr(R"(a\"b\\c\nd\te\u0001f/g)"
                                 "\xc3\xa9\x7f"
                                 R"(\u001b\b\f\r")"));
}

TEST(ToJsError, BillingFailuresCarryHelpAndUrlEvenWithEmptyMessage) {
  const std::string limit = js_error_payload(AuthError::usage_limit_exceeded(""));
  EXPECT_THAT(limit, StartsWith(R"({"type":"USAGE_LIMIT_EXCEEDED","message":"","help":")"));
  // Matching through the closing brace makes url the last key.
  EXPECT_THAT(limit, HasSubstr(R"(","url":")" + dashboard_billing() + R"("})"));
  const std::string org = js_error_payload(
      AuthError::org_not_provisioned(std::string(auth::kOrgNotProvisionedDefaultMessage)));
  EXPECT_THAT(org,
              StartsWith(R"({"type":"ORG_NOT_PROVISIONED","message":")" +
                         std::string(auth::kOrgNotProvisionedDefaultMessage) + R"(","help":")"));
  EXPECT_THAT(org, HasSubstr(R"(","url":"https://)"));
}

TEST(ToJsError, ErrorValueIsGenericFailureWithTheMarker) {
  const NapiError error = to_js_error(AuthError::token_expired());
  EXPECT_EQ(error.status, napi_generic_failure);
  // The marker is followed directly by the JSON, with no separator.
  EXPECT_EQ(error.message, R"(__OM_FAIL__{"type":"EXPIRED_TOKEN","message":"Token expired"})");
}

}  // namespace
}  // namespace trelvo::addon
