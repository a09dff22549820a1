// The later states of the basic URL parser: authority, host, port, file, path, query.
#include <cstdint>

#include "url/percent_encode.hpp"
#include "url/url_host.hpp"
#include "url/url_parser.hpp"

namespace trelvo::auth::detail {

// Collects bytes without knowing yet whether they are userinfo or host. An '@' settles that they
// were userinfo; a delimiter or the end sends the bytes since the last '@' back to be read as the
// host.
Result<void, UrlError> Parser::step_authority(int c) {
  if (c == '@') {
    // Everything before the last '@' is userinfo; an earlier '@' belongs to it.
    if (at_sign_seen_) buffer_.insert(0, "%40");
    at_sign_seen_ = true;
    for (char b : buffer_) {
      // Only the first ':' separates the name from the password. The flag outlives this call, so
      // after a further '@' the text keeps going to the password.
      if (b == ':' && !password_token_seen_) {
        password_token_seen_ = true;
        continue;
      }
      append_percent_encoded(password_token_seen_ ? url_.password : url_.username,
                             std::string_view(&b, 1), PercentEncodeSet::kUserinfo);
    }
    buffer_.clear();
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (at_sign_seen_ && buffer_.empty()) return unexpected(UrlError::kEmptyHost);
    p_ -= buffer_.size() + 1;
    buffer_.clear();
    state_ = State::kHost;
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

Result<void, UrlError> Parser::step_host(int c) {
  // Inside brackets a ':' belongs to an IPv6 address and does not start the port.
  if (c == ':' && !inside_brackets_) {
    if (buffer_.empty()) return unexpected(UrlError::kEmptyHost);
    auto host = parse_host(buffer_, !special());
    if (!host) return unexpected(host.error());
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::kPort;
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    // The delimiter is handed on to the path-start state, which needs to see it.
    back();
    if (special() && buffer_.empty()) return unexpected(UrlError::kEmptyHost);
    auto host = parse_host(buffer_, !special());
    if (!host) return unexpected(host.error());
    url_.host = std::move(*host);
    buffer_.clear();
    state_ = State::kPathStart;
  } else {
    if (c == '[') inside_brackets_ = true;
    if (c == ']') inside_brackets_ = false;
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

Result<void, UrlError> Parser::step_port(int c) {
  if (is_digit(c)) {
    buffer_.push_back(static_cast<char>(c));
  } else if (c == kEof || c == '/' || c == '?' || c == '#' || (special() && c == '\\')) {
    if (!buffer_.empty()) {
      std::uint32_t port = 0;
      for (char d : buffer_) {
        port = port * 10 + static_cast<std::uint32_t>(d - '0');
        // Checking after each digit keeps the value at or below 655359, so a long run of digits
        // cannot overflow. Leading zeros are harmless: "0080" is 80.
        if (port > 65535) return unexpected(UrlError::kInvalidPort);
      }
      const auto value = static_cast<std::uint16_t>(port);
      if (default_port(url_.scheme) == value) {
        url_.port.reset();
      } else {
        url_.port = value;
      }
      buffer_.clear();
    }
    state_ = State::kPathStart;
    back();
  } else {
    return unexpected(UrlError::kInvalidPort);
  }
  return {};
}

void Parser::step_file(int c) {
  url_.scheme = "file";
  // A file URL has a host from the start, though an empty one; a base or the file-host state may
  // replace it.
  url_.host = std::string();
  if (c == '/' || c == '\\') {
    state_ = State::kFileSlash;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    url_.segments = base_->segments;
    url_.query = base_->query;
    if (!begin_query_or_fragment(c) && c != kEof) {
      url_.query.reset();
      // A reference that starts with a drive letter, such as "file:C:/x", discards the whole base
      // path; any other drops only the last segment.
      if (!starts_with_windows_drive_letter(input_.substr(p_))) {
        shorten_path(url_);
      } else {
        url_.segments.clear();
      }
      state_ = State::kPath;
      back();
    }
    return;
  }
  state_ = State::kPath;
  back();
}

void Parser::step_file_slash(int c) {
  if (c == '/' || c == '\\') {
    state_ = State::kFileHost;
    return;
  }
  if (base_ != nullptr && base_->scheme == "file") {
    url_.host = base_->host;
    if (!starts_with_windows_drive_letter(p_ < input_.size() ? input_.substr(p_) : "") &&
        !base_->segments.empty() && is_normalized_windows_drive_letter(base_->segments[0])) {
      url_.segments.push_back(base_->segments[0]);
    }
  }
  state_ = State::kPath;
  back();
}

Result<void, UrlError> Parser::step_file_host(int c) {
  if (c == kEof || c == '/' || c == '\\' || c == '?' || c == '#') {
    back();
    if (!override_ && is_windows_drive_letter(buffer_)) {
      // "file://C:/x": the drive letter is the first path segment; the path state takes the
      // buffer as it stands.
      state_ = State::kPath;
    } else if (buffer_.empty()) {
      url_.host = std::string();
      state_ = State::kPathStart;
    } else {
      auto host = parse_host(buffer_, false);
      if (!host) return unexpected(host.error());
      // "localhost" means the same as no host in a file URL, so both are stored as empty.
      if (*host == "localhost") host->clear();
      url_.host = std::move(*host);
      buffer_.clear();
      state_ = State::kPathStart;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
  return {};
}

// Gathers one segment in buffer_, encoding as it goes, and files it at a slash or at the end of
// the path. For "/a/b/../c" the segments go from a, b to a, and then to a, c.
void Parser::step_path(int c) {
  const bool slash = c == '/' || (special() && c == '\\');
  if (c == kEof || slash || (!override_ && (c == '?' || c == '#'))) {
    if (is_double_dot(buffer_)) {
      shorten_path(url_);
      // A final ".." still names a directory, so an empty segment keeps the closing slash:
      // "/a/b/.." becomes "/a/". A slash after the dots needs none, as the next segment follows.
      if (!slash) url_.segments.emplace_back();
    } else if (is_single_dot(buffer_) && !slash) {
      url_.segments.emplace_back();
    } else if (!is_single_dot(buffer_)) {
      if (url_.scheme == "file" && url_.segments.empty() && is_windows_drive_letter(buffer_)) {
        // "C|" as the first segment is stored as "C:", the form shorten_path recognises and
        // refuses to remove.
        buffer_[1] = ':';
      }
      url_.segments.push_back(std::move(buffer_));
    }
    buffer_.clear();
    // Does nothing for a slash or the end. Under the override '?' and '#' do not reach this line.
    begin_query_or_fragment(c);
  } else {
    const auto b = static_cast<std::uint8_t>(c);
    if (in_encode_set(b, PercentEncodeSet::kPath)) {
      append_percent_byte(buffer_, b);
    } else {
      buffer_.push_back(static_cast<char>(c));
    }
  }
}

// Nothing is split into segments here, so dots and slashes stay as written.
void Parser::step_opaque_path(int c) {
  if (begin_query_or_fragment(c)) return;
  if (c == ' ') {
    // A space just before the query or fragment is encoded so that it survives serialisation.
    const auto rest = remaining();
    url_.opaque_path += (rest.starts_with('?') || rest.starts_with('#')) ? "%20" : " ";
  } else if (c != kEof) {
    const auto b = static_cast<std::uint8_t>(c);
    if (in_encode_set(b, PercentEncodeSet::kC0Control)) {
      append_percent_byte(url_.opaque_path, b);
    } else {
      url_.opaque_path.push_back(static_cast<char>(c));
    }
  }
}

void Parser::step_query(int c) {
  if (c == '#' || c == kEof) {
    // The query is encoded in one go when it ends; special schemes use their own encode set.
    append_percent_encoded(*url_.query, buffer_,
                           special() ? PercentEncodeSet::kSpecialQuery : PercentEncodeSet::kQuery);
    buffer_.clear();
    if (c == '#') {
      url_.fragment = std::string();
      state_ = State::kFragment;
    }
  } else {
    buffer_.push_back(static_cast<char>(c));
  }
}

// The parser fills a local record, so a failure part way discards it and the caller sees only the
// error.
Result<UrlRecord, UrlError> basic_url_parse(std::string_view input, const UrlRecord* base) {
  UrlRecord url;
  Parser parser(input, base, url, State::kSchemeStart, false);
  auto done = parser.run();
  if (!done) return unexpected(done.error());
  return url;
}

void replace_url_path(UrlRecord& url, std::string_view input) {
  if (url.has_opaque_path) return;
  // The path state only appends, so the old segments must go first.
  url.segments.clear();
  // The parser keeps a view of this string, which therefore has to outlive run().
  const std::string prepared = prepare_url_input(input, false);
  // Starting at the path with the override on makes '?' and '#' part of it: "a?b" becomes
  // "/a%3Fb". No base is needed, because the path states do not read it.
  Parser parser(prepared, nullptr, url, State::kPathStart, true);
  // The path states never fail.
  (void)parser.run();
}

}  // namespace trelvo::auth::detail
