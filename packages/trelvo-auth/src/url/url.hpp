// Url: an absolute URL parsed by the rules of the URL Standard, with its serialisation.
//
// Every base address of the token service, the issuer and services claims of tokens and every
// endpoint goes through Url::parse, and endpoints are resolved with join. A Url is a value:
// copyable, immutable except through set_path, and safe to read from several threads at once.
// Two URLs are equal when their serialisations (href) are equal.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "url/url_error.hpp"
#include "url/url_record.hpp"

namespace trelvo::auth {

class Url {
 public:
  // Parses input as a URL, relative to base when one is given. Leading and trailing C0
  // controls and spaces are ignored, as are tabs and newlines anywhere; invalid UTF-8 is read
  // as U+FFFD. Inputs of 4 GiB or more fail with UrlError::kOverflow.
  static Result<Url, UrlError> parse(std::string_view input, const Url* base = nullptr);

  // Resolves a relative reference ("api/authorise", "../x", "?q") against this URL.
  Result<Url, UrlError> join(std::string_view relative) const { return parse(relative, this); }

  // The serialisation, e.g. "https://eu-west-1.aws.auth.trelvo.dev/".
  const std::string& href() const noexcept { return href_; }

  std::string_view scheme() const noexcept { return record_.scheme; }  // without ':'
  std::string_view username() const noexcept { return record_.username; }
  std::string_view password() const noexcept { return record_.password; }
  // The serialised host ("example.com", "127.0.0.1", "[::1]"), empty when there is none.
  std::string_view host() const noexcept {
    return record_.host ? std::string_view(*record_.host) : std::string_view();
  }
  bool has_host() const noexcept { return record_.host.has_value(); }
  // None when absent or equal to the scheme's default port.
  std::optional<std::uint16_t> port() const noexcept { return record_.port; }
  // The serialised path: "/a/b", "/" for a bare host, or an opaque path ("x" of "mailto:x").
  std::string_view path() const noexcept { return path_; }
  bool has_opaque_path() const noexcept { return record_.has_opaque_path; }
  // Without the '?' or '#'; none when absent, empty when the URL ends in a bare '?' or '#'.
  std::optional<std::string_view> query() const noexcept { return view(record_.query); }
  std::optional<std::string_view> fragment() const noexcept { return view(record_.fragment); }

  // Replaces the path as the URL Standard's pathname setter does ("ots/" becomes "/ots/" on a
  // special URL; characters outside the path set are percent-encoded). A URL with an opaque
  // path keeps it.
  void set_path(std::string_view path);

  friend bool operator==(const Url& a, const Url& b) noexcept { return a.href_ == b.href_; }

 private:
  explicit Url(detail::UrlRecord record);
  void update_serialisation();
  static std::optional<std::string_view> view(const std::optional<std::string>& s) noexcept {
    return s ? std::optional<std::string_view>(*s) : std::nullopt;
  }

  detail::UrlRecord record_;
  std::string href_;  // always the serialisation of record_
  std::string path_;  // always the serialised path of record_
};

}  // namespace trelvo::auth
