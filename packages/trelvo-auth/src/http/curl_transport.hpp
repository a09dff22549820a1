// HttpsTransport: the shipped HttpTransport, over an HTTPS client built on libcurl's multi
// interface and driven by the caller's Asio executor.
//
// An HttpClient is a handle to one client: its connection pool (one libcurl multi handle),
// its strand and its settings; copies share them. build_http_client() reads the proxy and
// trust-store variables of the environment once, when the client is built. HttpsTransport is
// safe to share between threads; any number of sends may run at once and share the pool.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include "transport.hpp"

namespace trelvo::auth {

namespace detail {
class CurlMultiDriver;
}  // namespace detail

// The client's limits. The defaults are the shipped settings; tests shorten the timeouts.
struct HttpClientSettings {
  std::chrono::milliseconds connect_timeout{10'000};
  // The whole exchange, from connecting to the end of the response body.
  std::chrono::milliseconds total_timeout{30'000};
  // How long an idle connection may still be reused; an idle pool is closed after it.
  std::chrono::seconds max_idle_age{5};
  // Trust these CA certificates (PEM file) instead of the environment's or the system's.
  std::optional<std::string> ca_file;
};

class HttpClient {
 public:
  explicit HttpClient(std::shared_ptr<detail::CurlMultiDriver> driver)
      : driver_(std::move(driver)) {}

  const std::shared_ptr<detail::CurlMultiDriver>& driver() const noexcept { return driver_; }

 private:
  std::shared_ptr<detail::CurlMultiDriver> driver_;  // never null
};

// A new client whose I/O runs on `executor`: connect timeout 10 s, total 30 s, idle
// connections reused for 5 s and at most 10 kept, HTTP/1.1, TLS 1.2-1.3 with verified peers,
// at most 10 redirects, gzip and Brotli decoded, proxies from the environment. Never fails.
HttpClient build_http_client(const boost::asio::any_io_executor& executor,
                             const HttpClientSettings& settings = {});

class HttpsTransport final : public HttpTransport {
 public:
  explicit HttpsTransport(HttpClient client) : client_(std::move(client)) {}

  boost::asio::awaitable<TransportResult> send(HttpRequest request) override;

 private:
  HttpClient client_;
};

// `transport` when given, else a new HttpsTransport over a new client on `executor`.
std::shared_ptr<HttpTransport> resolve_transport(std::shared_ptr<HttpTransport> transport,
                                                 const boost::asio::any_io_executor& executor);

}  // namespace trelvo::auth
