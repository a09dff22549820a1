// CurlMultiDriver: one libcurl multi handle (the client's connection pool) driven by Asio.
//
// libcurl tells the driver, through its socket and timer callbacks, which sockets to watch and
// when to wake it; the driver maps them onto stream descriptors (watched, never owned: libcurl
// opens and closes the sockets) and one steady timer. Everything that touches the multi handle
// runs on the driver's strand, so sends from any number of threads share the pool safely.
// A finished transfer's completion is posted to the executor of the coroutine awaiting it.
//
// The multi handle (and the descriptors libcurl opens with it) is made by the first transfer,
// so a client that never sends holds no descriptor; once no transfer has run for longer than
// a connection may stay idle and still be reused, it is closed again (with its connections)
// and the next transfer makes a new one. An idle client thus holds neither memory for a pool
// nor a descriptor.
//
// Owned by std::shared_ptr (HttpClient copies share it); every send holds a reference for as
// long as it runs. When the execution context shuts down with sends still pending, the driver
// destroys their handlers (and with them the suspended coroutines) and drops its Asio objects,
// so nothing outlives the context.
#pragma once

#include <curl/curl.h>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <memory>
#include <optional>
#include <unordered_map>

#include "http/curl_transfer.hpp"

namespace trelvo::auth::detail {

class CurlMultiDriver : public std::enable_shared_from_this<CurlMultiDriver> {
 public:
  using Handler = boost::asio::any_completion_handler<void()>;

  // Never fails; a driver whose multi handle cannot be made fails every transfer.
  static std::shared_ptr<CurlMultiDriver> create(boost::asio::any_io_executor executor,
                                                 CurlClientConfig config, long max_connections);
  ~CurlMultiDriver();
  CurlMultiDriver(const CurlMultiDriver&) = delete;
  CurlMultiDriver& operator=(const CurlMultiDriver&) = delete;

  const CurlClientConfig& config() const noexcept { return config_; }

  // Runs the transfer to its end and completes with void(); the outcome is in the transfer.
  // Terminal, partial or total cancellation of the handler's slot abandons the exchange.
  template <class CompletionToken>
  auto async_run(std::shared_ptr<CurlTransfer> transfer, CompletionToken&& token) {
    return boost::asio::async_initiate<CompletionToken, void()>(
        [self = shared_from_this()](auto handler, std::shared_ptr<CurlTransfer> t) {
          self->start(std::move(t), Handler(std::move(handler)));
        },
        token, std::move(transfer));
  }

  // From any thread, when the sender's coroutine is destroyed before the transfer finished:
  // the easy handle leaves the multi handle on the strand; no completion is delivered.
  void abandon(std::shared_ptr<CurlTransfer> transfer);

  // Called by the execution context's shut-down (no thread runs it any more).
  void shutdown();

 private:
  struct Socket;
  struct Pending {
    std::shared_ptr<CurlTransfer> transfer;
    Handler handler;
  };

  CurlMultiDriver(boost::asio::any_io_executor executor, CurlClientConfig config,
                  long max_connections);

  // Makes the multi handle unless it exists; false when it cannot be made. Strand only.
  bool open_multi();
  // After the last pending transfer: closes the pool once it has stayed idle past the age at
  // which its connections could still be reused. Strand only.
  void close_when_idle();
  void close_multi();

  void start(std::shared_ptr<CurlTransfer> transfer, Handler handler);
  void cancel(const std::shared_ptr<CurlTransfer>& transfer, bool deliver);
  void complete(Pending pending);

  static int on_socket(CURL* easy, curl_socket_t fd, int what, void* self, void* socket_data);
  static int on_timer(CURLM* multi, long timeout_ms, void* self);
  void watch(curl_socket_t fd, int what);
  void forget(curl_socket_t fd);
  void arm(const std::shared_ptr<Socket>& socket);
  void wait_for(const std::shared_ptr<Socket>& socket, int select);
  void socket_ready(const std::shared_ptr<Socket>& socket, int events);
  void timer_expired();
  void collect_finished();

  const CurlClientConfig config_;
  const long max_connections_;
  // Reset by shutdown(); until then constant. Every member below is guarded by the strand.
  std::optional<boost::asio::strand<boost::asio::any_io_executor>> strand_;
  std::optional<boost::asio::steady_timer> timer_;
  std::optional<boost::asio::steady_timer> idle_timer_;
  CURLM* multi_ = nullptr;
  std::unordered_map<curl_socket_t, std::shared_ptr<Socket>> sockets_;
  std::unordered_map<CURL*, Pending> pending_;
};

}  // namespace trelvo::auth::detail
