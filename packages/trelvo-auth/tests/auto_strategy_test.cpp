#include "auto_strategy.hpp"

#include <gmock/gmock.h>

#include <optional>
#include <string>

#include "support/device_session_profile.hpp"
#include "support/device_session_runner.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using ::testing::_;
using testing::DeviceSessionRunner;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::kOtherWorkspace;
using testing::kTestWorkspace;
using testing::ScopedEnvVar;
using testing::seed_profile;
using testing::StoredSession;

const std::string kOrn = "orn:eu-west-1.aws:" + std::string(kTestWorkspace);
constexpr const char* kKey = "OMAKkey-1.secret";

enum class Form { kAccessKey, kDeviceSession };

class AutoStrategyTest : public ::testing::Test {
 protected:
  Result<AutoStrategy> detect(std::optional<std::string> key, std::optional<std::string> orn) {
    AutoStrategyBuilder builder;
    if (orn) {
      if (auto set = builder.with_workspace_orn(*orn); !set) return unexpected(set.error());
    }
    if (key) builder.with_access_key(SecretString(std::string_view(*key)));
    return std::move(builder).detect(runner_.context());
  }
  void store_session() { ASSERT_FALSE(seed_profile(config_, StoredSession{}.token()).empty()); }

  ScopedEnvVar key_variable_{"OM_CLIENT_ACCESS_KEY", std::nullopt};
  ScopedEnvVar orn_variable_{"OM_WORKSPACE_ORN", std::nullopt};
  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  testing::TempConfigDir config_;
  DeviceSessionRunner runner_;
};

TEST_F(AutoStrategyTest, DetectionFollowsOptionsThenEnvironmentThenProfile) {
  struct Case {
    const char* name;
    bool stored_session;
    std::optional<std::string> option_key, option_orn, env_key, env_orn;
    std::optional<Form> form;  // none: fails
    AuthErrorKind kind = AuthErrorKind::InternalError;
  };
  const std::string segment_orn = kOrn + ":project_1";
  const Case kCases[] = {
      {"environment key and ORN beat a stored session", true, {}, {}, kKey, kOrn, Form::kAccessKey},
      {"empty key is a key, and malformed",
       true,
       {},
       {},
       "",
       kOrn,
       {},
       AuthErrorKind::InvalidAccessKeyError},
      {"missing ORN is reported before the key is checked",
       true,
       {},
       {},
       "nonsense",
       {},
       {},
       AuthErrorKind::MissingWorkspaceOrn},
      {"invalid ORN in the environment fails the device session too",
       true,
       {},
       {},
       {},
       "orn:x",
       {},
       AuthErrorKind::InvalidOrn},
      {"empty ORN in the environment is set, and invalid",
       true,
       {},
       {},
       {},
       "",
       {},
       AuthErrorKind::InvalidOrn},
      {"valid ORN without key: the device session", true, {}, {}, {}, kOrn, Form::kDeviceSession},
      {"no key, no current workspace", false, {}, {}, {}, {}, {}, AuthErrorKind::NotAuthenticated},
      {"key and ORN need no profile", false, {}, {}, kKey, kOrn, Form::kAccessKey},
      {"option ORN wins over an invalid environment ORN",
       false,
       {},
       kOrn,
       kKey,
       "orn:x",
       Form::kAccessKey},
      {"option key wins over a malformed environment key",
       false,
       kKey,
       kOrn,
       "nonsense",
       {},
       Form::kAccessKey},
      {"option key is checked like any other",
       true,
       "nonsense",
       kOrn,
       kKey,
       {},
       {},
       AuthErrorKind::InvalidAccessKeyError},
      {"ORN with a trailing segment", false, kKey, segment_orn, {}, {}, Form::kAccessKey},
      {"invalid option ORN",
       true,
       {},
       "orn:eu-west-1.aws:lower",
       {},
       kOrn,
       {},
       AuthErrorKind::InvalidOrn},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempConfigDir config;
    if (c.stored_session) seed_profile(config, StoredSession{}.token());
    key_variable_.set(c.env_key);
    orn_variable_.set(c.env_orn);
    auto strategy = detect(c.option_key, c.option_orn);
    if (!c.form) {
      EXPECT_THAT(strategy, HasError(c.kind, _));
      continue;
    }
    ASSERT_THAT(strategy, IsOk());
    EXPECT_EQ(strategy->holds_access_key_strategy(), *c.form == Form::kAccessKey);
  }
}

TEST_F(AutoStrategyTest, WithoutAKeyAnIncompleteProfileIsNotAuthenticated) {
  EXPECT_THAT(detect({}, {}), HasError(AuthErrorKind::NotAuthenticated, _));
  ASSERT_THAT(set_current_workspace(config_.path(), kTestWorkspace), IsOk());
  EXPECT_THAT(detect({}, {}), HasError(AuthErrorKind::NotAuthenticated, _));  // no auth.json
  config_.write_file("current_workspace", "zvatkw3vhmfg27dy");
  EXPECT_THAT(detect({}, {}), HasError(AuthErrorKind::NotAuthenticated, _));
}

TEST_F(AutoStrategyTest, TheDeviceSessionBuildersOwnErrorsPassThrough) {
  StoredSession s;
  s.client_id.reset();
  seed_profile(config_, s.token());
  EXPECT_THAT(detect({}, {}), HasError(AuthErrorKind::NotAuthenticated, _));
  config_.write_file("workspaces/" + std::string(kTestWorkspace) + "/auth.json", "[1]");
  EXPECT_THAT(detect({}, {}), HasError(AuthErrorKind::StoreError, HasSubstr("JSON error")));
}

TEST_F(AutoStrategyTest, GetTokenIsTheInnerStrategysOutcome) {
  // Access-key form: a token for another workspace is refused.
  testing::TestClaims other;
  other.workspace = "\"ws:" + std::string(kOtherWorkspace) + "\"";
  runner_.transport().push_response(
      200, R"({"accessToken":")" + other.jwt() + R"(","expiry":4000000000})");
  ScopedEnvVar ots("OM_OTS_HOST", "https://ots.example");
  auto by_key = detect(kKey, kOrn);
  ASSERT_THAT(by_key, IsOk());
  EXPECT_THAT(runner_.get(*by_key), HasError(AuthErrorKind::WorkspaceMismatch, _));

  // Device-session form: whatever workspace the stored session names.
  StoredSession s;
  s.access_token = other.jwt();
  s.expires_at = runner_.clock().now() + 3600;
  seed_profile(config_, s.token());
  auto by_session = detect({}, {});
  ASSERT_THAT(by_session, IsOk());
  auto token = runner_.get(*by_session);
  ASSERT_THAT(token, IsOk());
  EXPECT_EQ(token->decoded_claims()->workspace.view(), kOtherWorkspace);
}

}  // namespace
}  // namespace trelvo::auth
