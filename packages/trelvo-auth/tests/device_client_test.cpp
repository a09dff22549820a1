#include "device_client.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "profile/device_files.hpp"
#include "support/fake_transport.hpp"
#include "support/io_threads.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"
#include "token_store.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using ::testing::Pair;
using testing::read_whole_file;
using testing::TempConfigDir;
using testing::TestClaims;

constexpr char kClientId[] = "9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b";

std::string created_body(std::string_view client_key = "a2V5") {
  return std::string(R"({"id":")") + kClientId +
         R"(","dataset_id":"00000000-0000-4000-8000-000000000001","name":"n","description":"d",)"
         R"("client_key":")" +
         std::string(client_key) + "\"}";
}

TEST(CreateClientRequest, WritesCompactJsonWithTheKeysetFirstWhenThereIsOne) {
  const Uuid keyset = *Uuid::parse("0F6C2A58-8E4B-4C3D-9A1B-2C3D4E5F6A7B");
  const struct {
    const char* name;
    CreateClientRequest request;
    const char* json;
  } kCases[] = {
      {"no keyset", {std::nullopt, "desk", "desk"}, R"({"name":"desk","description":"desk"})"},
      {"keyset by id",
       {KeysetId{keyset}, "desk", "my desk"},
       R"({"keyset_id":{"Uuid":"0f6c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b"},"name":"desk",)"
       R"("description":"my desk"})"},
      {"keyset by name",
       {KeysetId{std::string("team \"a\"")}, "d", "e"},
       R"({"keyset_id":{"Name":"team \"a\""},"name":"d","description":"e"})"},
      {"escapes",
       {std::nullopt, "a\\b\n\x01/é", "x"},
       R"({"name":"a\\b\n\u0001/é","description":"x"})"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.request.to_json(), c.json);
  }
}

TEST(ReadCreateClientAnswer, JudgesConflictThenSuccessThenEverythingElse) {
  const struct {
    const char* name;
    std::uint16_t status;
    std::string body;
    const char* outcome;  // "none", "created", or the AuthError message
  } kCases[] = {
      {"conflict ignores its body", 409, "not json", "none"},
      {"created", 201, created_body(), "created"},
      {"ok", 200, created_body(), "created"},
      {"any 2xx", 299, created_body(), "created"},
      {"2xx without a key", 200,
       R"({"id":"9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b","dataset_id":"9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b","name":"n","description":"d"})",
       "missing field `client_key` at line 1 column"},
      {"2xx with a bad key", 201, created_body("a2U"), "Invalid padding"},
      {"unauthorised", 401, R"({"error":"expired"})",
       R"(Server error: Morikeep returned 401: {"error":"expired"})"},
      {"server fault", 500, "boom\n", "Server error: Morikeep returned 500: boom\n"},
      {"redirect", 302, "", "Server error: Morikeep returned 302: "},
      {"invalid UTF-8", 503, "a\xff", "Server error: Morikeep returned 503: a\xef\xbf\xbd"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpResponse response;
    response.status = c.status;
    response.body = SecretBytes::from_text(c.body);
    auto answer = read_create_client_answer(response);
    std::string outcome;
    if (!answer) {
      outcome = to_auth_error(std::move(answer).error()).message();
    } else if (!*answer) {
      outcome = "none";
    } else {
      outcome = "created";
      EXPECT_EQ((*answer)->id.to_string(), kClientId);
      EXPECT_EQ((*answer)->client_key.as_text(), "key");
    }
    EXPECT_THAT(outcome, HasSubstr(c.outcome));
  }
}

TEST(DeviceClientError, BecomesTheAuthErrorOfEachVariant) {
  const struct {
    const char* name;
    DeviceClientError error;
    AuthErrorKind kind;
    const char* message;
  } kCases[] = {
      {"store",
       {DeviceClientError::Store{TokenStoreError::not_found("/x/auth.json")}},
       AuthErrorKind::StoreError,
       "Token store error: Profile not found: /x/auth.json"},
      {"auth",
       {DeviceClientError::Auth{AuthError::invalid_token("bad")}},
       AuthErrorKind::InvalidToken,
       "Invalid token: bad"},
      {"request",
       {DeviceClientError::Request{"connection refused"}},
       AuthErrorKind::RequestError,
       "connection refused"},
      {"server",
       {DeviceClientError::Server{404, "nope"}},
       AuthErrorKind::ServerError,
       "Server error: Morikeep returned 404: nope"},
      {"url",
       {DeviceClientError::Url{UrlError::kRelativeUrlWithCannotBeABaseBase}},
       AuthErrorKind::InvalidUrl,
       "relative URL with a cannot-be-a-base base"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    DeviceClientError error = c.error;
    EXPECT_THAT(to_auth_error(std::move(error)), HasError(c.kind, HasSubstr(c.message)));
  }
}

// A fresh configuration directory (through OM_CONFIG_PATH) and a binding over a fake transport.
struct Profile {
  fs::path workspace() const { return temp.path() / "workspaces" / testing::kTestWorkspace; }

  void make_current() const {
    ASSERT_THAT(set_current_workspace(temp.path(), testing::kTestWorkspace), IsOk());
  }
  void store_session(const std::string& access_token) const {
    make_current();
    temp.write_file(
        fs::path("workspaces") / testing::kTestWorkspace / "auth.json",
        R"({"access_token":")" + access_token + R"(","token_type":"Bearer","expires_at":0})");
  }

  // "ok", or the binding's failure as the caller sees it.
  std::string bind() {
    StrategyContext context = StrategyContext::with_defaults(io.executor(), io.executor());
    context.transport = transport;
    const DeviceClient client(std::move(context));
    auto outcome = io.run(client.bind_device());
    if (!outcome) return "timed out";
    return *outcome ? "ok" : to_auth_error(std::move(*outcome).error()).message();
  }

  TempConfigDir temp;
  testing::IoThreads io{2};
  std::shared_ptr<testing::FakeTransport> transport = std::make_shared<testing::FakeTransport>();
};

TEST(DeviceBinding, AStoredKeyCompletesTheBindingWithoutReadingOrSendingAnything) {
  Profile profile;
  profile.make_current();
  profile.temp.write_file(fs::path("workspaces") / testing::kTestWorkspace / "secretkey.json",
                          "not even JSON");
  EXPECT_EQ(profile.bind(), "ok");  // there is no auth.json at all
  EXPECT_TRUE(profile.transport->requests().empty());
  EXPECT_FALSE(fs::exists(profile.temp.path() / kDeviceFileName));
}

TEST(DeviceBinding, FailuresBeforeTheRequestSendNothingAndLeaveNoIdentity) {
  const struct {
    const char* name;
    std::function<void(const Profile&)> arrange;
    std::string message;
  } kCases[] = {
      {"no current workspace", [](const Profile&) {},
       "Token store error: No current workspace set."},
      {"no session", [](const Profile& p) { p.make_current(); },
       "Token store error: Profile not found: "},
      {"session not a token",
       [](const Profile& p) {
         p.make_current();
         p.temp.write_file(fs::path("workspaces") / testing::kTestWorkspace / "auth.json", "{}");
       },
       "Token store error: JSON error: missing field `access_token` at line 1 column 2"},
      {"claims unreadable", [](const Profile& p) { p.store_session("a.b=.c"); },
       "Invalid token: base64 decode failed: Invalid symbol 61, offset 1."},
      {"no services claim",
       [](const Profile& p) { p.store_session(TestClaims{.services = ""}.jwt()); },
       std::string("Invalid token: ") + std::string(kMissingMorikeepEndpointMessage)},
      // device.json is a directory here: looking at it would fail differently.
      {"secrets only",
       [](const Profile& p) {
         p.store_session(TestClaims{.services = R"({"secrets":"https://s.example"})"}.jwt());
         fs::create_directory(p.temp.path() / kDeviceFileName);
       },
       std::string("Invalid token: ") + std::string(kMissingMorikeepEndpointMessage)},
      {"unreadable identity",
       [](const Profile& p) {
         p.store_session(TestClaims{}.jwt());
         p.temp.write_file(kDeviceFileName, R"({"device_name":"x"})");
       },
       "Token store error: JSON error: missing field `device_instance_id`"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Profile profile;
    c.arrange(profile);
    const bool had_identity = fs::exists(profile.temp.path() / kDeviceFileName);
    EXPECT_THAT(profile.bind(), HasSubstr(c.message));
    EXPECT_TRUE(profile.transport->requests().empty());
    EXPECT_EQ(fs::exists(profile.temp.path() / kDeviceFileName), had_identity);
    EXPECT_FALSE(fs::exists(profile.workspace() / kSecretKeyFileName));
  }
}

TEST(DeviceBinding, AnEndpointWithoutAHierarchicalPathIsAnInvalidUrlOnceTheIdentityIsMade) {
  Profile profile;
  profile.store_session(TestClaims{.services = R"({"morikeep":"mailto:kms"})"}.jwt());
  EXPECT_THAT(profile.bind(), HasSubstr("relative URL with a cannot-be-a-base base"));
  EXPECT_TRUE(profile.transport->requests().empty());
  EXPECT_TRUE(fs::exists(profile.temp.path() / kDeviceFileName));  // kept after a later failure
}

TEST(DeviceBinding, PostsTheStoredTokenAndTheDeviceNameBelowTheEndpointPath) {
  const struct {
    const char* endpoint;
    const char* url;
  } kCases[] = {
      {"https://kms.example/kms", "https://kms.example/kms/create-client"},
      {"https://kms.example/kms/", "https://kms.example/kms/create-client"},
      {"https://kms.example", "https://kms.example/create-client"},
      {"https://kms.example:8443/a/b?q=1", "https://kms.example:8443/a/b/create-client"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.endpoint);
    Profile profile;
    // Expired long ago (expires_at 0) and sent as it is.
    const std::string token =
        TestClaims{.services = std::string(R"({"morikeep":")") + c.endpoint + "\"}"}.jwt();
    profile.store_session(token);
    profile.transport->push_response(201, created_body());
    ASSERT_EQ(profile.bind(), "ok");

    const auto identity = load_or_create_device_identity(profile.temp.path());
    ASSERT_THAT(identity, IsOk());
    const std::string name = identity->device_name;
    const auto requests = profile.transport->requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].url, c.url);
    ASSERT_GE(requests[0].headers.size(), 3u);
    EXPECT_THAT(requests[0].headers[0], Pair("authorization", "Bearer " + token));
    EXPECT_THAT(requests[0].headers[1], Pair("content-type", "application/json"));
    EXPECT_EQ(requests[0].headers[2].first, "user-agent");
    EXPECT_EQ(requests[0].body, R"({"name":")" + name + R"(","description":")" + name + "\"}");
    EXPECT_EQ(
        read_whole_file(profile.workspace() / kSecretKeyFileName),
        std::string("{\n  \"client_id\": \"") + kClientId + "\",\n  \"client_key\": \"a2V5\"\n}");
  }
}

TEST(DeviceBinding, AConflictStoresNothingSoTheNextBindingAsksAgain) {
  Profile profile;
  profile.store_session(TestClaims{}.jwt());
  profile.transport->push_response(409, "already a client");
  EXPECT_EQ(profile.bind(), "ok");
  EXPECT_FALSE(fs::exists(profile.workspace() / kSecretKeyFileName));
  const auto identity = read_whole_file(profile.temp.path() / kDeviceFileName);
  ASSERT_TRUE(identity);

  profile.transport->push_response(201, created_body());
  EXPECT_EQ(profile.bind(), "ok");
  EXPECT_EQ(profile.transport->requests().size(), 2u);
  EXPECT_TRUE(fs::exists(profile.workspace() / kSecretKeyFileName));
  EXPECT_EQ(read_whole_file(profile.temp.path() / kDeviceFileName), identity);  // reused

  EXPECT_EQ(profile.bind(), "ok");  // bound now: no third request
  EXPECT_EQ(profile.transport->requests().size(), 2u);
}

TEST(DeviceBinding, ASendFailureIsARequestErrorAndKeepsTheNewIdentity) {
  Profile profile;
  profile.store_session(TestClaims{}.jwt());
  profile.transport->push_error(TransportError::encode("no route to host"));
  EXPECT_THAT(profile.bind(), HasSubstr("no route to host"));
  EXPECT_TRUE(fs::exists(profile.temp.path() / kDeviceFileName));
  EXPECT_FALSE(fs::exists(profile.workspace() / kSecretKeyFileName));
}

}  // namespace
}  // namespace trelvo::auth
