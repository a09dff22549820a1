// The HTTP transport seam: the request and response records, the HttpTransport interface and
// the POST operations every caller uses.
//
// An HttpTransport delivers one request and hands back status, headers and body of whatever
// answer arrived; it never judges the status and never retries. Implementations are held by
// std::shared_ptr and may be used from several runtime threads at once; send() is a coroutine
// that may resume on another thread. The object must outlive every send() it started.
//
// Secrets: header names and values and both bodies live in wiping buffers. The request body
// is shared (std::shared_ptr<const SecretBytes>) so that the HTTP client reads it in place;
// it is wiped once, when its last holder lets go. The URL is not a secret.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "http/transport_error.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// (name, value); repeated names are allowed and all are sent, in list order.
using HeaderPair = std::pair<SecretString, SecretString>;
using HeaderList = std::vector<HeaderPair>;

// The request body, read by the client without a copy.
using SharedBody = std::shared_ptr<const SecretBytes>;

SharedBody make_shared_body(SecretBytes body);

struct HttpRequest {
  // Static text such as "POST"; never owned.
  const char* method = "POST";
  // The absolute URL's serialised text.
  std::string url;
  HeaderList headers;
  // Never null once built by post_request; a null body sends nothing.
  SharedBody body;
};

struct HttpResponse {
  std::uint16_t status = 0;
  // Names in lower case; values UTF-8 with U+FFFD for every invalid sequence; all values of one
  // name next to each other in arrival order.
  HeaderList headers;
  // After the content encoding was removed.
  SecretBytes body;

  // The body as UTF-8 text, every invalid sequence replaced by U+FFFD.
  SecretString text_lossy() const;
};

using TransportResult = Result<HttpResponse, TransportError>;

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;

  // Consumes the request. The awaitable yields a response for every answer that arrived.
  virtual boost::asio::awaitable<TransportResult> send(HttpRequest request) = 0;
};

// Builds a header pair from plain text (the value is usually a secret already moved in).
HeaderPair header(std::string_view name, std::string_view value);
HeaderPair header(std::string_view name, SecretString value);

// POSTs `body` to `url`: the caller's headers first, then ("content-type", content_type),
// then ("user-agent", build_user_agent()); nothing is deduplicated. Returns send()'s result
// unchanged; the status is not examined. The request is built before this returns, so `url`,
// `content_type` and `headers` need not outlive the call; `transport` must outlive the
// awaiting.
boost::asio::awaitable<TransportResult> post_request(HttpTransport& transport, const Url& url,
                                                     std::string_view content_type,
                                                     HeaderList headers, SecretBytes body);

// POSTs compact JSON text (as the JSON writer produced it) as "application/json". The
// SecretString form copies the text once into the body buffer; both copies are wiped.
boost::asio::awaitable<TransportResult> post_json(HttpTransport& transport, const Url& url,
                                                  SecretBytes json);
boost::asio::awaitable<TransportResult> post_json(HttpTransport& transport, const Url& url,
                                                  const SecretString& json);

// POSTs the fields, form-encoded in the given order, as "application/x-www-form-urlencoded".
boost::asio::awaitable<TransportResult> post_form(HttpTransport& transport, const Url& url,
                                                  std::span<const FormField> fields);

}  // namespace trelvo::auth
