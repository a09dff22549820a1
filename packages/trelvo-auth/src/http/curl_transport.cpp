#include "http/curl_transport.hpp"

#include <boost/asio/use_awaitable.hpp>

#include "http/curl_multi_driver.hpp"

namespace trelvo::auth {
namespace {

constexpr long kMaxIdleConnections = 10;

// Takes the transfer out of the multi handle when the sending coroutine is destroyed before
// the transfer finished (its task was dropped).
class AbandonGuard {
 public:
  AbandonGuard(std::shared_ptr<detail::CurlMultiDriver> driver,
               std::shared_ptr<detail::CurlTransfer> transfer)
      : driver_(std::move(driver)), transfer_(std::move(transfer)) {}
  ~AbandonGuard() {
    if (armed_) driver_->abandon(std::move(transfer_));
  }
  AbandonGuard(const AbandonGuard&) = delete;
  AbandonGuard& operator=(const AbandonGuard&) = delete;

  void disarm() noexcept { armed_ = false; }

 private:
  std::shared_ptr<detail::CurlMultiDriver> driver_;
  std::shared_ptr<detail::CurlTransfer> transfer_;
  bool armed_ = true;
};

}  // namespace

HttpClient build_http_client(const boost::asio::any_io_executor& executor,
                             const HttpClientSettings& settings) {
  detail::CurlClientConfig config;
  config.connect_timeout = settings.connect_timeout;
  config.total_timeout = settings.total_timeout;
  config.max_idle_age_seconds = static_cast<long>(settings.max_idle_age.count());
  config.trust = detail::TrustStore::read(&detail::process_env);
  if (settings.ca_file) config.trust.ca_file = *settings.ca_file;
  config.proxies = detail::ProxyEnvironment::read(&detail::process_env);
  return HttpClient(
      detail::CurlMultiDriver::create(executor, std::move(config), kMaxIdleConnections));
}

boost::asio::awaitable<TransportResult> HttpsTransport::send(HttpRequest request) {
  std::shared_ptr<detail::CurlMultiDriver> driver = client_.driver();
  auto prepared = detail::CurlTransfer::prepare(std::move(request), driver->config());
  if (!prepared) co_return unexpected(std::move(prepared).error());
  std::shared_ptr<detail::CurlTransfer> transfer = std::move(*prepared);
  AbandonGuard guard(driver, transfer);
  co_await driver->async_run(transfer, boost::asio::use_awaitable);
  guard.disarm();
  co_return transfer->take_result();
}

std::shared_ptr<HttpTransport> resolve_transport(std::shared_ptr<HttpTransport> transport,
                                                 const boost::asio::any_io_executor& executor) {
  if (transport) return transport;
  return std::make_shared<HttpsTransport>(build_http_client(executor));
}

}  // namespace trelvo::auth
