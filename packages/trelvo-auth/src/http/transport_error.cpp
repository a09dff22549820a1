#include "http/transport_error.hpp"

#include <algorithm>
#include <array>
#include <utility>

namespace trelvo::auth {
namespace {

struct KindText {
  TransportErrorKind kind;
  std::string_view text;
};

constexpr std::array<KindText, 8> kKindTexts{{
    {TransportErrorKind::kInvalidMethod, "invalid HTTP method"},
    {TransportErrorKind::kInvalidHeaderValue, "failed to parse header value"},
    {TransportErrorKind::kBuilder, "builder error"},
    {TransportErrorKind::kSend, "error sending request"},
    {TransportErrorKind::kRedirect, "error following redirect"},
    {TransportErrorKind::kBody, "request or response body error"},
    {TransportErrorKind::kDecode, "error decoding response body"},
    {TransportErrorKind::kEncode, "encoding error"},
}};

std::string_view kind_text(TransportErrorKind kind) {
  for (const auto& entry : kKindTexts) {
    if (entry.kind == kind) return entry.text;
  }
  return "error sending request";
}

// The URL as messages show it: a password in the user information becomes "***". The request
// itself still carries it.
std::string shown_url(std::string_view url) {
  const std::size_t separator = url.find("://");
  if (separator == std::string_view::npos) return std::string(url);
  const std::size_t authority = separator + 3;
  const std::size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const std::size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  const std::size_t colon = url.substr(0, at).find(':', authority);
  if (colon == std::string_view::npos || colon + 1 == at) return std::string(url);
  std::string shown(url.substr(0, colon + 1));
  shown.append("***").append(url.substr(at));
  return shown;
}

}  // namespace

TransportError TransportError::invalid_method() {
  return TransportError(TransportErrorKind::kInvalidMethod,
                        std::string(kind_text(TransportErrorKind::kInvalidMethod)), std::nullopt);
}

TransportError TransportError::invalid_header_value() {
  return TransportError(TransportErrorKind::kInvalidHeaderValue,
                        std::string(kind_text(TransportErrorKind::kInvalidHeaderValue)),
                        std::nullopt);
}

TransportError TransportError::client(TransportErrorKind kind, std::string_view url,
                                      std::optional<std::string> cause) {
  std::string message(kind_text(kind));
  message.append(" for url (").append(shown_url(url)).append(")");
  return TransportError(kind, std::move(message), std::move(cause));
}

TransportError TransportError::encode(std::string message) {
  return TransportError(TransportErrorKind::kEncode, std::move(message), std::nullopt);
}

}  // namespace trelvo::auth
