// CurlTransfer: one request on its way through libcurl, from the checked easy handle to the
// HttpResponse or TransportError it ends in.
//
// Owned by std::shared_ptr: by the sending coroutine and, while the handle is inside the multi
// handle, by CurlMultiDriver. Built on the sending thread; once handed to the driver it is
// touched only on the driver's strand until the driver reports it finished; then only by the
// sender. Keeps the request alive so libcurl reads the body in place; wipes the copies libcurl
// made of the header lines before freeing them.
#pragma once

#include <curl/curl.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "http/proxy_environment.hpp"
#include "transport.hpp"

namespace trelvo::auth::detail {

// The most a response body may hold after its content encoding was removed. The answers of
// the services are a few kilobytes (a token, a record, a short error text); the bound keeps
// a hostile or broken server from making the process hold more than a few times this much.
inline constexpr std::size_t kMaxResponseBodyBytes = 4 * 1024 * 1024;

// The settings every request of one client shares, fixed when the client is built.
struct CurlClientConfig {
  std::chrono::milliseconds connect_timeout{10'000};
  std::chrono::milliseconds total_timeout{30'000};
  long max_idle_age_seconds = 5;
  std::size_t max_body_bytes = kMaxResponseBodyBytes;
  TrustStore trust;
  ProxyEnvironment proxies;
};

// The response headers as HttpResponse holds them, from the raw header block of the final
// response (status line and "name: value" lines, each ending in CRLF).
HeaderList response_header_pairs(std::string_view header_block);

class CurlTransfer {
 public:
  // Checks the request in the order the transport promises (method, then every header value,
  // then the header names and the URL) and builds the easy handle.
  static Result<std::shared_ptr<CurlTransfer>, TransportError> prepare(
      HttpRequest request, const CurlClientConfig& config);

  ~CurlTransfer();
  CurlTransfer(const CurlTransfer&) = delete;
  CurlTransfer& operator=(const CurlTransfer&) = delete;

  CURL* easy() const noexcept { return easy_; }

  // Records how the exchange ended. Strand only.
  void finish(CURLcode code);
  // Records an exchange abandoned before its end (cancelled, or the runtime shut down).
  void finish_aborted(std::string_view why);

  // A cancellation that arrived before the transfer was started or after it ended. Strand only.
  void request_cancel() noexcept { cancel_requested_ = true; }
  bool cancel_requested() const noexcept { return cancel_requested_; }

  // The outcome, once finished. Called once by the sender.
  TransportResult take_result();

 private:
  explicit CurlTransfer(HttpRequest request);

  static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self);
  static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self);

  bool answer_head_received() const;
  // Whether libcurl may follow the redirect that the header block just completed asks for:
  // never from https to another scheme, and never to another origin while the request body
  // would be sent again (every redirect status but 301, 302 and 303, which turn the POST into
  // a GET without a body).
  bool redirect_allowed(long status, std::string_view location) const;

  HttpRequest request_;
  CURL* easy_ = nullptr;
  // Header lines as libcurl copied them; wiped node by node before being freed.
  curl_slist* header_lines_ = nullptr;
  // The header block of the current response; restarted at every status line, because
  // redirects and interim answers come through the same callback.
  SecretBytes header_block_;
  bool header_block_complete_ = false;
  // The status and location of the current header block.
  long block_status_ = 0;
  std::optional<std::string> block_location_;
  // Whether following a redirect would send the request body again.
  bool body_follows_redirects_ = false;
  bool redirect_refused_ = false;
  std::size_t max_body_bytes_ = kMaxResponseBodyBytes;
  bool body_too_large_ = false;
  SecretBytes body_;
  bool body_reserved_ = false;
  char error_buffer_[CURL_ERROR_SIZE] = {};
  bool cancel_requested_ = false;
  std::optional<TransportResult> result_;
};

}  // namespace trelvo::auth::detail
