// Device binding over the shipped HTTPS transport against a scripted key management service on
// loopback, in this process and in several processes at once.
#include <gmock/gmock.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "device_client.hpp"
#include "profile/device_files.hpp"
#include "support/child_process.hpp"
#include "support/io_threads.hpp"
#include "support/jwt.hpp"
#include "support/key_management_server.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"
#include "token_store.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::KeyManagementServer;
using ::testing::Pair;
using testing::read_whole_file;
using testing::ScopedEnvVar;
using testing::TempConfigDir;
using testing::TestClaims;

std::string created_body(std::string_view id, std::string_view client_key) {
  return std::string(R"({"id":")") + std::string(id) +
         R"(","dataset_id":"00000000-0000-4000-8000-000000000001","name":"desk",)"
         R"("description":"desk","client_key":")" +
         std::string(client_key) + "\"}";
}

std::string key_file(std::string_view id, std::string_view base64) {
  return "{\n  \"client_id\": \"" + std::string(id) + "\",\n  \"client_key\": \"" +
         std::string(base64) + "\"\n}";
}

// One loopback service, a fresh configuration directory per test, and the service's CA trusted
// through SSL_CERT_FILE, which every binding's own HTTPS client reads.
class DeviceBindingIntegration : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    server_ = KeyManagementServer::start(why);
    ASSERT_TRUE(server_) << why;
    trust_.set(server_->ca_file().string());
  }

  fs::path workspace() const { return temp_.path() / "workspaces" / testing::kTestWorkspace; }

  // A session whose token names the loopback service at `path`; returns the token.
  std::string store_session(std::string_view path = "/kms") {
    const std::string token =
        TestClaims{.services = R"({"morikeep":")" + server_->url(path) + "\"}"}.jwt();
    store_token(token);
    return token;
  }
  void store_token(const std::string& token) {
    EXPECT_THAT(set_current_workspace(temp_.path(), testing::kTestWorkspace), IsOk());
    temp_.write_file(fs::path("workspaces") / testing::kTestWorkspace / "auth.json",
                     R"({"access_token":")" + token + R"(","token_type":"Bearer","expires_at":1})");
  }

  // "ok", or the message of the error the caller sees.
  std::string bind() {
    const DeviceClient client(StrategyContext::with_defaults(io_.executor(), io_.executor()));
    auto outcome = io_.run(client.bind_device());
    if (!outcome) return "timed out";
    return *outcome ? "ok" : to_auth_error(std::move(*outcome).error()).message();
  }

  std::unique_ptr<KeyManagementServer> server_;
  TempConfigDir temp_;
  ScopedEnvVar trust_{"SSL_CERT_FILE", std::nullopt};
  ScopedEnvVar no_proxy_{"https_proxy", std::nullopt};
  testing::IoThreads io_{2};
};

TEST_F(DeviceBindingIntegration, RegistersOverHttpsAndStoresTheKeyByteForByte) {
  const std::string token = store_session("/kms");
  // The answer's id in upper case; the key "client key\0\xff" in padded standard base64.
  server_->script(201, created_body("9F1C2A58-8E4B-4C3D-9A1B-2C3D4E5F6A7B", "Y2xpZW50IGtleQD/"));
  ASSERT_EQ(bind(), "ok");

  const auto request = server_->next_request();
  ASSERT_TRUE(request);
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->path, "/kms/create-client");
  // Our headers in our order; the HTTP client adds only its own framing headers around them.
  std::vector<std::pair<std::string, std::string>> ours;
  for (const auto& [name, value] : request->headers) {
    if (name != "Host" && name != "Accept" && name != "Content-Length" &&
        name != "Accept-Encoding") {
      ours.emplace_back(name, value);
    }
  }
  ASSERT_EQ(ours.size(), 3u) << ::testing::PrintToString(request->headers);
  EXPECT_THAT(ours[0], Pair("authorization", "Bearer " + token));  // expired, sent as stored
  EXPECT_THAT(ours[1], Pair("content-type", "application/json"));
  EXPECT_EQ(ours[2].first, "user-agent");
  const std::string name = *computer_host_name();
  EXPECT_EQ(request->body, R"({"name":")" + name + R"(","description":")" + name + "\"}");

  EXPECT_EQ(read_whole_file(workspace() / kSecretKeyFileName),
            key_file("9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b", "Y2xpZW50IGtleQD/"));
  const auto identity = load_or_create_device_identity(temp_.path());
  ASSERT_THAT(identity, IsOk());
  EXPECT_EQ(identity->device_name, name);

  EXPECT_EQ(bind(), "ok");  // bound: the next binding sends nothing (none is scripted)
}

TEST_F(DeviceBindingIntegration, AConflictWritesNothingAndTheNextBindingPostsAgain) {
  store_session("/");
  server_->script(409, R"({"error":"client exists"})");
  server_->script(201, created_body("00000000-0000-4000-8000-0000000000aa", "a2V5"));
  ASSERT_EQ(bind(), "ok");
  ASSERT_TRUE(server_->next_request());
  EXPECT_FALSE(fs::exists(workspace() / kSecretKeyFileName));

  ASSERT_EQ(bind(), "ok");
  const auto second = server_->next_request();
  ASSERT_TRUE(second);
  EXPECT_EQ(second->path, "/create-client");
  EXPECT_EQ(read_whole_file(workspace() / kSecretKeyFileName),
            key_file("00000000-0000-4000-8000-0000000000aa", "a2V5"));
}

TEST_F(DeviceBindingIntegration, RefusalsAndUnreadableAnswersAreReportedAndStoreNothing) {
  struct Case {
    const char* name;
    std::optional<std::pair<std::uint16_t, std::string>> answer;  // none: no request expected
    std::string services;                                         // empty: the loopback service
    std::string message;
  };
  const std::vector<Case> kCases = {
      {"refused token", std::pair{401, R"({"error":"token expired"})"}, "",
       R"(Server error: Morikeep returned 401: {"error":"token expired"})"},
      // Sent nothing: had it, the service's next answer would go to it and the cases after it
      // would see the wrong statuses.
      {"secrets only", std::nullopt, R"({"secrets":"https://127.0.0.1:1/s"})",
       "Invalid token: Token does not include a Morikeep endpoint in the services claim"},
      {"server fault", std::pair{500, "internal failure\n"}, "",
       "Server error: Morikeep returned 500: internal failure\n"},
      {"no client key",
       std::pair{
           200,
           R"({"id":"9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b",)"
           R"("dataset_id":"9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b","name":"n","description":"d"})"},
       "", "missing field `client_key` at line 1 column"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(temp_.path() / kDeviceFileName);
    if (c.services.empty()) {
      store_session();
    } else {
      store_token(TestClaims{.services = c.services}.jwt());
    }
    if (c.answer) server_->script(c.answer->first, c.answer->second);
    EXPECT_THAT(bind(), HasSubstr(c.message));
    if (c.answer) {
      EXPECT_TRUE(server_->next_request());
    }
    EXPECT_FALSE(fs::exists(workspace() / kSecretKeyFileName));
    // The identity is made only once a request is about to be sent.
    EXPECT_EQ(fs::exists(temp_.path() / kDeviceFileName), c.answer.has_value());
  }
}

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// No lock is taken and the files are replaced atomically: both processes pass the bound check
// before either has a key, both register, and the last complete write of each file remains.
TEST_F(DeviceBindingIntegration, TwoProcessesBindingAtOnceLeaveOneValidKeyFileAndOneIdentity) {
  store_session();
  // The first answer waits until the second request has arrived, so the two bindings overlap.
  const std::string first_id = "00000000-0000-4000-8000-000000000001";
  const std::string second_id = "00000000-0000-4000-8000-000000000002";
  server_->script(201, created_body(first_id, "Zmlyc3Q="), /*hold_until=*/2);
  server_->script(201, created_body(second_id, "c2Vjb25k"));

  std::vector<testing::ChildProcess> children;
  for (int i = 0; i < 2; ++i) {
    children.push_back(testing::ChildProcess::spawn(TRELVO_DEVICE_BIND_HELPER, {}));
  }
  for (auto& child : children) child.close_input();  // go
  for (auto& child : children) {
    EXPECT_EQ(child.read_line(std::chrono::seconds(20)), "bound");
    const auto status = child.wait(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_TRUE(testing::exited_successfully(*status));
  }
  EXPECT_TRUE(server_->next_request());
  EXPECT_TRUE(server_->next_request());  // both registrations reached the service

  const auto key = read_whole_file(workspace() / kSecretKeyFileName);
  ASSERT_TRUE(key);
  EXPECT_TRUE(*key == key_file(first_id, "Zmlyc3Q=") || *key == key_file(second_id, "c2Vjb25k"))
      << *key;
  const auto identity_text = read_whole_file(temp_.path() / kDeviceFileName);
  ASSERT_TRUE(identity_text);
  auto identity = DeviceIdentity::from_json(*identity_text);
  ASSERT_TRUE(identity) << *identity_text;
  EXPECT_EQ(*identity_text, identity->to_pretty_json());
  // Nothing torn and no temporary file left behind.
  EXPECT_EQ(names_in(temp_.path()),
            (std::set<std::string>{"current_workspace", "device.json", "workspaces"}));
  EXPECT_EQ(names_in(workspace()), (std::set<std::string>{"auth.json", "secretkey.json"}));
  EXPECT_EQ(bind(), "ok");  // bound for good
}

}  // namespace
}  // namespace trelvo::auth
