/*
 * Checks how a strategy is built from a profile on disk or from a token handed in, and which
 * request it then sends. Construction reads the session, settles the address of the token service
 * and reports a bad session or address at once, so many tests need no get_token call. The address
 * comes from an explicit base URL, else from OM_OTS_HOST, else from the token's issuer or, for a
 * token handed in, from its region. Tests that refresh store an expired session, script the answer
 * and then inspect the recorded request. The environment variable has to be set before the
 * strategy is built.
 */
#include "device_session_strategy.hpp"

#include <gmock/gmock.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "support/device_session_profile.hpp"
#include "support/device_session_runner.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using testing::DeviceSessionRunner;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::refresh_answer;
using testing::ScopedEnvVar;
using testing::seed_profile;
using testing::session_jwt;
using testing::StoredSession;

// Keeps OM_OTS_HOST unset by default; tests that need a value put a second ScopedEnvVar in an
// inner scope. The runner's transport and clock are shared by all strategies of one test, so its
// request list grows across the cases of a loop.
class DeviceSessionStrategyTest : public ::testing::Test {
 protected:
  // The strategy of the current workspace of `config_dir` (the fixture's by default).
  Result<DeviceSessionStrategy> from_profile(std::optional<std::string> base_url = std::nullopt,
                                             std::optional<fs::path> config_dir = std::nullopt) {
    // The base URL is dereferenced without a check, so callers must pass one that parses. The null
    // transport leaves the requests to runner_.transport().
    return DeviceSessionStrategy::from_profile(
        DeviceSessionStrategyConfig{
            .base_url = base_url ? std::optional(*Url::parse(*base_url)) : std::nullopt,
            .source = ProfileSource{ProfileSource::ConfigDir{config_dir.value_or(config_.path())}},
            .transport = nullptr},
        runner_.context());
  }
  // The session is moved into the configuration, with no profile directory named at all.
  Result<DeviceSessionStrategy> from_token(ProfileSource::Token given) {
    return DeviceSessionStrategy::from_profile(
        DeviceSessionStrategyConfig{.base_url = std::nullopt,
                                    .source = ProfileSource{std::move(given)},
                                    .transport = nullptr},
        runner_.context());
  }
  // A session that needs a refresh at once.
  StoredSession expired() {
    StoredSession s;
    s.expires_at = runner_.clock().now() - 1;
    return s;
  }

  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  testing::TempConfigDir config_;
  DeviceSessionRunner runner_;
};

// Each row spoils one part of the setup and names the error that from_profile itself must return,
// before a request is made. A missing or unreadable file is a StoreError, while a readable session
// without region or client_id is NotAuthenticated.
TEST_F(DeviceSessionStrategyTest, ConstructionFailuresFollowTheStoredSession) {
  struct Case {
    const char* name;
    std::function<void(const testing::TempConfigDir&)> prepare;
    std::optional<std::string> ots_host;
    std::optional<std::string> base_url;
    AuthErrorKind kind;
    const char* message;
  };
  // Builds a prepare step that seeds a default session after one edit. The edit is captured by
  // value because the returned function outlives this call.
  auto with = [](std::function<void(StoredSession&)> edit) {
    return [edit](const testing::TempConfigDir& config) {
      StoredSession s;
      edit(s);
      seed_profile(config, s.token());
    };
  };
  // The last two rows show that a valid override does not skip the checks of the stored token: its
  // claims must still decode and its issuer must still be a URL.
  const Case kCases[] = {
      {"no current workspace",
       [](const auto&) {},
       {},
       {},
       AuthErrorKind::StoreError,
       "No current workspace"},
      {"workspace without auth.json",
       [](const auto& config) { (void)set_current_workspace(config.path(), "ZVATKW3VHMFG27DY"); },
       {},
       {},
       AuthErrorKind::StoreError,
       "auth.json"},
      {"auth.json not a session",
       [](const auto& config) {
         // Seeding first makes the workspace current and creates its directory; the next line then
         // replaces just auth.json, so the failure comes from parsing and not from a missing file.
         seed_profile(config, StoredSession{}.token());
         config.write_file("workspaces/ZVATKW3VHMFG27DY/auth.json", "{}");
       },
       {},
       {},
       AuthErrorKind::StoreError,
       "missing field `access_token`"},
      {"no region",
       with([](auto& s) { s.region.reset(); }),
       {},
       {},
       AuthErrorKind::NotAuthenticated,
       ""},
      {"no client_id",
       with([](auto& s) { s.client_id.reset(); }),
       {},
       {},
       AuthErrorKind::NotAuthenticated,
       ""},
      {"access token undecodable",
       with([](auto& s) { s.access_token = "opaque"; }),
       {},
       {},
       AuthErrorKind::InvalidToken,
       "three segments"},
      {"iss not a URL",
       with([](auto& s) { s.access_token = session_jwt("x", R"("not a url")"); }),
       {},
       {},
       AuthErrorKind::InvalidUrl,
       ""},
      {"OM_OTS_HOST malformed", with([](auto&) {}), "::", {}, AuthErrorKind::InvalidUrl, ""},
      {"claims checked although OM_OTS_HOST is set",
       with([](auto& s) { s.access_token = "opaque"; }),
       "https://override.example",
       {},
       AuthErrorKind::InvalidToken,
       ""},
      {"issuer checked although OM_OTS_HOST is set",
       with([](auto& s) { s.access_token = session_jwt("x", R"("not a url")"); }),
       "https://override.example",
       {},
       AuthErrorKind::InvalidUrl,
       ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempConfigDir config;
    c.prepare(config);
    // Lives for one iteration, so the variable returns to its unset state before the next row.
    ScopedEnvVar ots("OM_OTS_HOST", c.ots_host);
    auto strategy = from_profile(std::nullopt, config.path());
    EXPECT_THAT(strategy, HasError(c.kind, HasSubstr(c.message)));
  }
}

// The opaque token and the malformed OM_OTS_HOST would each make construction fail, as the table
// above shows. Success here means that neither is consulted once a base address is given.
TEST_F(DeviceSessionStrategyTest, AnExplicitBaseAddressSkipsTheIssuer) {
  StoredSession s = expired();
  s.access_token = "opaque";
  seed_profile(config_, s.token());
  ScopedEnvVar ots("OM_OTS_HOST", "::");
  auto strategy = from_profile("https://explicit.example/base");
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  // The token path is appended below the path of the base address, so /base is kept.
  EXPECT_EQ(runner_.transport().requests().at(0).url, "https://explicit.example/base/oauth/token");
}

// Whichever source wins, its own path is kept: the issuer ends in /tenant and the override in /x,
// and oauth/token follows each of them.
TEST_F(DeviceSessionStrategyTest, RefreshGoesBelowTheIssuerPathUnlessOverridden) {
  struct Case {
    const char* name;
    std::optional<std::string> ots_host;
    const char* url;
  };
  const Case kCases[] = {
      {"issuer path /tenant", std::nullopt, "https://ots.example/tenant/oauth/token"},
      {"empty OM_OTS_HOST counts as unset", "", "https://ots.example/tenant/oauth/token"},
      {"OM_OTS_HOST wins", "https://override.example/x", "https://override.example/x/oauth/token"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempConfigDir config;
    seed_profile(config, expired().token());
    ScopedEnvVar ots("OM_OTS_HOST", c.ots_host);
    auto strategy = from_profile(std::nullopt, config.path());
    ASSERT_THAT(strategy, IsOk());
    // The transport is shared by the rows, so the count is compared with its value before this
    // call. That proves exactly one new request, whose URL is then the last one.
    const std::size_t before = runner_.transport().requests().size();
    runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
    ASSERT_THAT(runner_.get(*strategy), IsOk());
    ASSERT_EQ(runner_.transport().requests().size(), before + 1);
    EXPECT_EQ(runner_.transport().requests().back().url, c.url);
  }
}

// The body is compared as a whole string, so the order of the fields counts as much as their
// values.
TEST_F(DeviceSessionStrategyTest, FormHasThreeFieldsOrFourWithTheDeviceInstanceLast) {
  struct Case {
    const char* name;
    std::optional<std::string> device_instance_id;
    const char* body;
  };
  const Case kCases[] = {
      {"without device instance", std::nullopt,
       "grant_type=refresh_token&client_id=cli-1&refresh_token=rt-0"},
      {"with device instance", "5b9f0c1e-7a0d-4c9e-8d1a-1f2e3d4c5b6a",
       "grant_type=refresh_token&client_id=cli-1&refresh_token=rt-0"
       "&device_instance_id=5b9f0c1e-7a0d-4c9e-8d1a-1f2e3d4c5b6a"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    testing::TempConfigDir config;
    StoredSession s = expired();
    s.device_instance_id = c.device_instance_id;
    seed_profile(config, s.token());
    auto strategy = from_profile(std::nullopt, config.path());
    ASSERT_THAT(strategy, IsOk());
    runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
    ASSERT_THAT(runner_.get(*strategy), IsOk());
    // The request is the last of those recorded, since both rows go through the same transport.
    const auto request = runner_.transport().requests().back();
    EXPECT_EQ(request.body, c.body);
    EXPECT_EQ(request.headers.at(0).second, "application/x-www-form-urlencoded");
    // The new session keeps the stored identity and is written back.
    auto saved = load_token_file(config.path() / "workspaces" / "ZVATKW3VHMFG27DY", "auth.json");
    ASSERT_THAT(saved, IsOk());
    // The answer's rt-1 has replaced rt-0 on disk, which the next refresh depends on if the token
    // service accepts each refresh token once.
    EXPECT_EQ(saved->refresh_token->reveal(), "rt-1");
    EXPECT_EQ(saved->client_id, "cli-1");
    EXPECT_EQ(saved->region, "eu-west-1.aws");
    EXPECT_EQ(saved->device_instance_id, c.device_instance_id);
  }
}

// With 30 s left the session is due for a refresh but cannot have one, so it is still served.
// Moving the clock by 30 makes now equal to expires_at, and that already counts as expired.
TEST_F(DeviceSessionStrategyTest, SessionWithoutRefreshTokenServesUntilExpiryThenTokenExpired) {
  StoredSession s;
  s.refresh_token.reset();
  s.expires_at = runner_.clock().now() + 30;  // stale, still valid
  seed_profile(config_, s.token());
  auto strategy = from_profile();
  ASSERT_THAT(strategy, IsOk());
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "stored");
  runner_.clock().advance(30);
  EXPECT_THAT(runner_.get(*strategy), HasError(AuthErrorKind::TokenExpired, _));
  EXPECT_TRUE(runner_.transport().requests().empty());
}

// The old rt-0 is not kept when the answer brings no refresh token; otherwise the stale session
// would cause a second request.
TEST_F(DeviceSessionStrategyTest, AnswerWithoutRefreshTokenLeavesASessionThatRunsOut) {
  seed_profile(config_, expired().token());
  auto strategy = from_profile();
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(200, refresh_answer(session_jwt("new"), std::nullopt, 600));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  // 50 s of the 600 remain at this point. The further 100 s below bring the clock to 650, which is
  // 50 s past the expiry.
  runner_.clock().advance(550);  // stale: no refresh token to refresh with
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  runner_.clock().advance(100);
  EXPECT_THAT(runner_.get(*strategy), HasError(AuthErrorKind::TokenExpired, _));
  EXPECT_EQ(runner_.transport().requests().size(), 1u);
}

// HOME points to an empty directory, so a write to a default location below it would be noticed as
// well as one to the fixture's config directory.
TEST_F(DeviceSessionStrategyTest, ATokenSourceTouchesNoFile) {
  testing::TempDir home;
  ScopedEnvVar home_variable("HOME", home.path().string());
  StoredSession s = expired();
  // Region and client_id differ from those given beside the token, so the request shows which ones
  // are used: the client_id comes from the source, while the device instance comes from the
  // session.
  s.region = "us-east-2.aws";
  s.client_id = "ignored";
  s.device_instance_id = "dev-1";
  ScopedEnvVar ots("OM_OTS_HOST", "https://override.example");
  auto strategy = from_token(ProfileSource::Token{
      .client_id = "cli-given", .token = s.token(), .region = Region::EuWest1});
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  const auto request = runner_.transport().requests().at(0);
  EXPECT_EQ(request.url, "https://override.example/oauth/token");
  EXPECT_EQ(request.body,
            "grant_type=refresh_token&client_id=cli-given&refresh_token=rt-0"
            "&device_instance_id=dev-1");
  // Checked after a successful refresh, so the rotated session was not written to either
  // directory.
  EXPECT_TRUE(fs::is_empty(config_.path()));
  EXPECT_TRUE(fs::is_empty(home.path()));
}

// The session carries its own issuer and region, yet the address must follow the Region passed
// with the token. An error answer is enough here, because the request is recorded even though the
// refresh fails.
TEST_F(DeviceSessionStrategyTest, ATokenSourceWithoutOverrideUsesTheRegionsAddress) {
  auto strategy = from_token(ProfileSource::Token{
      .client_id = "cli", .token = expired().token(), .region = Region::UsWest2});
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(400, R"({"error":"invalid_grant"})");
  EXPECT_THAT(runner_.get(*strategy), HasError(AuthErrorKind::InvalidGrant, _));
  EXPECT_THAT(runner_.transport().requests().at(0).url,
              ::testing::StartsWith("https://us-west-2.aws."));
}

}  // namespace
}  // namespace trelvo::auth
