// KeyManagementServer: a scripted stand-in for the key management service, HTTPS on loopback
// with a certificate of its own TestCa, for the device-binding integration tests.
//
// Answers are scripted before the requests they answer, in arrival order; every request is
// reported with its method, path, headers in arrival order (as the server received them) and
// body bytes. Stopped when dropped. Use from the test's main thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/child_process.hpp"
#include "support/loopback_servers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth::testing {

struct ReceivedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names as sent
  std::string body;
};

class KeyManagementServer {
 public:
  // nullptr, with the reason in `why`, when node or openssl is missing or the server does not
  // come up within its time bound.
  static std::unique_ptr<KeyManagementServer> start(std::string& why);

  // https://127.0.0.1:<port><path>
  std::string url(std::string_view path) const;
  // The CA certificate a client must trust (what SSL_CERT_FILE names in the tests).
  const std::filesystem::path& ca_file() const { return ca_->ca_cert; }

  // The answer to the next unscripted request. With hold_until > 0 it is sent only once that
  // many requests have arrived in all (or after 10 s).
  void script(std::uint16_t status, std::string_view body, int hold_until = 0);
  // The next request that arrived, waiting at most `limit`; nullopt when none came.
  std::optional<ReceivedRequest> next_request(
      std::chrono::milliseconds limit = std::chrono::seconds(10));

 private:
  KeyManagementServer() = default;
  TempDir dir_;
  std::unique_ptr<TestCa> ca_;
  std::optional<ChildProcess> process_;
  std::uint16_t port_ = 0;
  int scripted_ = 0;  // answers written so far
};

}  // namespace trelvo::auth::testing
