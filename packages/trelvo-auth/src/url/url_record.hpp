// UrlRecord: the parts of a parsed URL as the URL Standard holds them, and the basic URL
// parser that fills one. Url (url.hpp) wraps a record with its serialisation; code outside
// the URL layer uses Url, not this.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "result.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth::detail {

struct UrlRecord {
  std::string scheme;  // lower case, without ':'
  std::string username;
  std::string password;
  std::optional<std::string> host;    // serialised; none for "sc:x" and "sc:/x"
  std::optional<std::uint16_t> port;  // none when absent or the scheme's default
  // A URL either has an opaque path ("mailto:x") or a list of segments.
  bool has_opaque_path = false;
  std::string opaque_path;
  std::vector<std::string> segments;
  std::optional<std::string> query;
  std::optional<std::string> fragment;
};

// True for the special schemes: ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme) noexcept;
// The default port of a special scheme, none for file and the others.
std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept;

// The basic URL parser. input has been sanitised, trimmed and stripped of tabs and
// newlines by the caller (prepare_url_input).
Result<UrlRecord, UrlError> basic_url_parse(std::string_view input, const UrlRecord* base);

// Replaces url's path with input parsed from the path start state, as the pathname setter
// does. No effect on a URL with an opaque path.
void replace_url_path(UrlRecord& url, std::string_view input);

// Makes outside text ready for the parser: invalid UTF-8 becomes U+FFFD, leading and trailing
// C0 controls and spaces go when trim is true, and every tab, LF and CR goes.
std::string prepare_url_input(std::string_view input, bool trim);

// The URL serialiser, and the serialised path alone.
std::string serialise_url(const UrlRecord& url);
std::string serialise_path(const UrlRecord& url);

}  // namespace trelvo::auth::detail
