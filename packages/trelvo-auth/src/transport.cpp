#include "transport.hpp"

#include <utility>

#include "http/user_agent.hpp"
#include "text/utf8_lossy.hpp"

namespace trelvo::auth {

SharedBody make_shared_body(SecretBytes body) {
  return std::make_shared<const SecretBytes>(std::move(body));
}

SecretString HttpResponse::text_lossy() const { return detail::utf8_lossy(body.bytes()); }

HeaderPair header(std::string_view name, std::string_view value) {
  return {SecretString(name), SecretString(value)};
}

HeaderPair header(std::string_view name, SecretString value) {
  return {SecretString(name), std::move(value)};
}

boost::asio::awaitable<TransportResult> post_request(HttpTransport& transport, const Url& url,
                                                     std::string_view content_type,
                                                     HeaderList headers, SecretBytes body) {
  HttpRequest request;
  request.method = "POST";
  request.url = url.href();
  request.headers = std::move(headers);
  request.headers.reserve(request.headers.size() + 2);
  request.headers.push_back(header("content-type", content_type));
  request.headers.push_back(header("user-agent", build_user_agent()));
  request.body = make_shared_body(std::move(body));
  // Not a coroutine: the request is complete before the caller's arguments go away.
  return transport.send(std::move(request));
}

boost::asio::awaitable<TransportResult> post_json(HttpTransport& transport, const Url& url,
                                                  SecretBytes json) {
  return post_request(transport, url, "application/json", {}, std::move(json));
}

boost::asio::awaitable<TransportResult> post_json(HttpTransport& transport, const Url& url,
                                                  const SecretString& json) {
  return post_json(transport, url, SecretBytes::from_text(json.reveal()));
}

boost::asio::awaitable<TransportResult> post_form(HttpTransport& transport, const Url& url,
                                                  std::span<const FormField> fields) {
  return post_request(transport, url, "application/x-www-form-urlencoded", {}, encode_form(fields));
}

}  // namespace trelvo::auth
