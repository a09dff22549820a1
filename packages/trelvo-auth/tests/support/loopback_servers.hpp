// Real servers on loopback for integration tests, each started on a free port and stopped
// when its object goes away (also when the test fails).
//
// TestCa makes a certificate authority and a server certificate for 127.0.0.1 and localhost
// with openssl at test time. TlsServer is nginx serving HTTPS with that certificate (gzip and
// Brotli locations); PlainHttpServer is a small Node.js server for the answers nginx cannot
// make (see loopback_server.mjs); ForwardProxy is tinyproxy. start() returns nullptr, with the
// reason in `why`, when a program is missing or does not come up within its time bound.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "support/server_process.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth::testing {

struct TestCa {
  std::filesystem::path ca_cert;  // PEM, the certificate clients trust
  std::filesystem::path server_cert;
  std::filesystem::path server_key;

  static std::unique_ptr<TestCa> create(const std::filesystem::path& dir, std::string& why);
};

// The text every TLS location answers with (before any compression).
std::string tls_server_body();

class TlsServer {
 public:
  // Locations (POST and GET): /text plain, /gzip gzip-encoded, /br Brotli-encoded;
  // /redirect-307 and /redirect-302 answer with that status and the query's `to` as location.
  static std::unique_ptr<TlsServer> start(std::string& why);
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;
  const TestCa& ca() const { return *ca_; }

 private:
  TlsServer() = default;
  TempDir dir_;
  std::unique_ptr<TestCa> ca_;
  std::optional<ServerProcess> process_;
  std::uint16_t port_ = 0;
};

class PlainHttpServer {
 public:
  // Listens on `host`, an IPv4 loopback address.
  static std::unique_ptr<PlainHttpServer> start(std::string& why,
                                                const std::string& host = "127.0.0.1");
  std::uint16_t port() const { return port_; }
  std::string url(const std::string& path) const;

 private:
  PlainHttpServer() = default;
  TempDir dir_;
  std::optional<ServerProcess> process_;
  std::string host_;
  std::uint16_t port_ = 0;
};

class ForwardProxy {
 public:
  static std::unique_ptr<ForwardProxy> start(std::string& why);
  std::uint16_t port() const { return port_; }
  std::string url() const;
  // What the proxy logged so far (one line per connection and request).
  std::string log() const;

 private:
  ForwardProxy() = default;
  TempDir dir_;
  std::optional<ServerProcess> process_;
  std::uint16_t port_ = 0;
};

}  // namespace trelvo::auth::testing
