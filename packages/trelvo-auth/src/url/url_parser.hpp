// The state machine of the basic URL parser (internal to the URL layer): Parser runs over the
// prepared input and fills a UrlRecord. The states are split over url_parser.cpp (scheme,
// relative and authority starts) and url_parser_states.cpp (host, port, file, path, query).
// One Parser per parse, on one thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "result.hpp"
#include "url/url_error.hpp"
#include "url/url_record.hpp"

namespace trelvo::auth::detail {

inline constexpr int kEof = -1;

enum class State {
  kSchemeStart,
  kScheme,
  kNoScheme,
  kSpecialRelativeOrAuthority,
  kPathOrAuthority,
  kRelative,
  kRelativeSlash,
  kSpecialAuthoritySlashes,
  kSpecialAuthorityIgnoreSlashes,
  kAuthority,
  kHost,
  kPort,
  kFile,
  kFileSlash,
  kFileHost,
  kPathStart,
  kPath,
  kOpaquePath,
  kQuery,
  kFragment,
};

inline bool is_alpha(int c) noexcept { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
inline bool is_digit(int c) noexcept { return c >= '0' && c <= '9'; }
inline char lower(int c) noexcept { return static_cast<char>((c >= 'A' && c <= 'Z') ? c + 32 : c); }
inline bool ieq(std::string_view a, std::string_view b) noexcept {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

inline bool is_windows_drive_letter(std::string_view s) noexcept {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
inline bool is_normalized_windows_drive_letter(std::string_view s) noexcept {
  return is_windows_drive_letter(s) && s[1] == ':';
}
inline bool starts_with_windows_drive_letter(std::string_view s) noexcept {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}
inline bool is_single_dot(std::string_view s) noexcept { return s == "." || ieq(s, "%2e"); }
inline bool is_double_dot(std::string_view s) noexcept {
  return s == ".." || ieq(s, ".%2e") || ieq(s, "%2e.") || ieq(s, "%2e%2e");
}

inline void shorten_path(UrlRecord& url) {
  if (url.scheme == "file" && url.segments.size() == 1 &&
      is_normalized_windows_drive_letter(url.segments[0])) {
    return;
  }
  if (!url.segments.empty()) url.segments.pop_back();
}

class Parser {
 public:
  Parser(std::string_view input, const UrlRecord* base, UrlRecord& url, State state,
         bool state_override)
      : input_(input), base_(base), url_(url), state_(state), override_(state_override) {}

  Result<void, UrlError> run();

 private:
  int at(std::size_t i) const noexcept {
    return i < input_.size() ? static_cast<unsigned char>(input_[i]) : kEof;
  }
  std::string_view remaining() const noexcept {
    return p_ + 1 < input_.size() ? input_.substr(p_ + 1) : std::string_view{};
  }
  bool special() const noexcept { return is_special_scheme(url_.scheme); }
  // One step of the machine for byte c; returns an error to stop.
  Result<void, UrlError> step(int c);
  Result<void, UrlError> step_authority(int c);
  Result<void, UrlError> step_host(int c);
  Result<void, UrlError> step_port(int c);
  void step_file(int c);
  void step_file_slash(int c);
  Result<void, UrlError> step_file_host(int c);
  void step_path(int c);
  void step_opaque_path(int c);
  void step_query(int c);
  void back() noexcept { --p_; }
  // '?' starts the query and '#' the fragment; true when c was one of them.
  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      url_.query = std::string();
      state_ = State::kQuery;
    } else if (c == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    } else {
      return false;
    }
    return true;
  }
  void copy_base_authority() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  std::string_view input_;
  const UrlRecord* base_;
  UrlRecord& url_;
  State state_;
  bool override_;
  // The current byte; it may step one before the start (wrapping to -1) and the loop in run()
  // increments it after every step.
  std::size_t p_ = 0;
  std::string buffer_;
  bool at_sign_seen_ = false;
  bool inside_brackets_ = false;
  bool password_token_seen_ = false;
};

}  // namespace trelvo::auth::detail
