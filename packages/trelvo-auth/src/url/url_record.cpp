#include "url/url_record.hpp"

#include <utility>

namespace trelvo::auth::detail {
namespace {

// The UTF-8 sequence of U+FFFD REPLACEMENT CHARACTER.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Reads the UTF-8 sequence at the start of s (not empty). Returns its length and whether it is
// valid; an invalid one spans the lead byte and the continuation bytes that still fitted, so
// that each maximal invalid prefix becomes one U+FFFD, as the Encoding Standard decodes.
std::pair<std::size_t, bool> read_utf8(std::string_view s) noexcept {
  const auto b0 = static_cast<unsigned char>(s[0]);
  if (b0 < 0x80) return {1, true};
  std::size_t length = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    length = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    length = 3;
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;  // no surrogates
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    length = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return {1, false};
  }
  for (std::size_t i = 1; i < length; ++i) {
    if (i >= s.size()) return {i, false};
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < lo || b > hi) return {i, false};
    lo = 0x80;
    hi = 0xBF;
  }
  return {length, true};
}

bool is_c0_or_space(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

bool is_special_scheme(std::string_view scheme) noexcept {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
         scheme == "ftp" || scheme == "file";
}

std::optional<std::uint16_t> default_port(std::string_view scheme) noexcept {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

std::string prepare_url_input(std::string_view input, bool trim) {
  if (trim) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
  }
  std::string out;
  out.reserve(input.size());
  while (!input.empty()) {
    const char c = input.front();
    if (c == '\t' || c == '\n' || c == '\r') {
      input.remove_prefix(1);
      continue;
    }
    const auto [n, valid] = read_utf8(input);
    if (valid) {
      out.append(input.substr(0, n));
    } else {
      out += kReplacement;
    }
    input.remove_prefix(n);
  }
  return out;
}

std::string serialise_path(const UrlRecord& url) {
  if (url.has_opaque_path) return url.opaque_path;
  std::string out;
  for (const auto& segment : url.segments) {
    out.push_back('/');
    out += segment;
  }
  return out;
}

std::string serialise_url(const UrlRecord& url) {
  std::string out = url.scheme;
  out.push_back(':');
  if (url.host) {
    out += "//";
    if (!url.username.empty() || !url.password.empty()) {
      out += url.username;
      if (!url.password.empty()) {
        out.push_back(':');
        out += url.password;
      }
      out.push_back('@');
    }
    out += *url.host;
    if (url.port) {
      out.push_back(':');
      out += std::to_string(*url.port);
    }
  } else if (!url.has_opaque_path && url.segments.size() > 1 && url.segments[0].empty()) {
    // "web+demo:/.//not-a-host/": keeps a path that starts with "//" from reading as a host.
    out += "/.";
  }
  out += serialise_path(url);
  if (url.query) {
    out.push_back('?');
    out += *url.query;
  }
  if (url.fragment) {
    out.push_back('#');
    out += *url.fragment;
  }
  return out;
}

}  // namespace trelvo::auth::detail
