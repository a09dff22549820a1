// TransportError: why a request produced no HttpResponse.
//
// An owned value with a display text and, where the failure has one, the cause reported by
// the HTTP client. Callers wrap it into RequestError, whose message nests message() unchanged.
// Built only through the named factories below, so no call site assembles a text.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace trelvo::auth {

enum class TransportErrorKind {
  kInvalidMethod,       // the method text is not an HTTP method
  kInvalidHeaderValue,  // a header value holds a control byte or DEL
  kBuilder,             // the request could not be built (header name, URL host, scheme)
  kSend,                // connection, name resolution, TLS, time limits
  kRedirect,            // redirect limit reached
  kBody,                // the body could not be sent or read to the end
  kDecode,              // a gzip or Brotli body that does not decode
  kEncode,              // the JSON writer or the form encoder failed
};

class TransportError {
 public:
  static TransportError invalid_method();
  static TransportError invalid_header_value();
  // A failure of the HTTP client: "<kind text> for url (<url>)", a password in the URL's user
  // information shown as "***". `kind` is one of kBuilder, kSend, kRedirect, kBody, kDecode.
  static TransportError client(TransportErrorKind kind, std::string_view url,
                               std::optional<std::string> cause = std::nullopt);
  // The JSON writer's or the form encoder's failure, shown as its own text.
  static TransportError encode(std::string message);

  TransportErrorKind kind() const noexcept { return kind_; }
  // The display text.
  const std::string& message() const noexcept { return message_; }
  // The HTTP client's detail (for example "Connection refused"), when it gave one.
  const std::optional<std::string>& cause() const noexcept { return cause_; }

 private:
  TransportError(TransportErrorKind kind, std::string message, std::optional<std::string> cause)
      : kind_(kind), message_(std::move(message)), cause_(std::move(cause)) {}

  TransportErrorKind kind_;
  std::string message_;
  std::optional<std::string> cause_;
};

}  // namespace trelvo::auth
