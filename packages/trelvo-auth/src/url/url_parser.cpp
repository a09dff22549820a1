// The basic URL parser: the state machine of the URL Standard over UTF-8 bytes. Every
// delimiter is ASCII and every non-ASCII byte is percent-encoded wherever it is encoded at all,
// so running the machine over bytes gives the same result as over code points.
#include "url/url_parser.hpp"

#include "url/percent_encode.hpp"

namespace trelvo::auth::detail {

// Steps through the bytes and then passes kEof, so that states can finish what they hold. A state
// that calls back() has the same byte, or kEof, delivered again to the next state, because the
// increment undoes the step back. The loop ends only when a step leaves p_ at or past the end.
Result<void, UrlError> Parser::run() {
  for (;; ++p_) {
    const int c = at(p_);
    auto r = step(c);
    if (!r) return r;
    // A step that moved back before the start leaves p_ at the wrapped -1.
    if (p_ != static_cast<std::size_t>(-1) && p_ >= input_.size()) return {};
  }
}

Result<void, UrlError> Parser::step(int c) {
  switch (state_) {
    case State::kSchemeStart:
      if (is_alpha(c)) {
        buffer_.push_back(lower(c));
        state_ = State::kScheme;
      } else {
        state_ = State::kNoScheme;
        back();
      }
      return {};
    case State::kScheme:
      if (is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(lower(c));
      } else if (c == ':') {
        url_.scheme = std::move(buffer_);
        // A moved-from string has an unspecified value, so it is cleared before reuse.
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::kFile;
        } else if (special() && base_ != nullptr && base_->scheme == url_.scheme) {
          // With a base of the same special scheme, "https:x" is a relative reference; only "//"
          // after the colon starts a new authority.
          state_ = State::kSpecialRelativeOrAuthority;
        } else if (special()) {
          state_ = State::kSpecialAuthoritySlashes;
        } else if (!remaining().empty() && remaining().front() == '/') {
          state_ = State::kPathOrAuthority;
          // Skips the '/' just seen ahead, so the next state looks at the byte after it.
          ++p_;
        } else {
          // No slash after a non-special scheme, as in "mailto:x", makes the rest an opaque path.
          url_.has_opaque_path = true;
          state_ = State::kOpaquePath;
        }
      } else {
        buffer_.clear();
        state_ = State::kNoScheme;
        // The text was not a scheme after all, as in "foo/bar". The loop's increment wraps this to
        // 0, and kNoScheme reads the input again from its first byte.
        p_ = static_cast<std::size_t>(-1);
      }
      return {};
    case State::kNoScheme:
      if (base_ == nullptr) return unexpected(UrlError::kRelativeUrlWithoutBase);
      if (base_->has_opaque_path && c != '#') {
        return unexpected(UrlError::kRelativeUrlWithCannotBeABaseBase);
      }
      if (base_->has_opaque_path) {
        url_.scheme = base_->scheme;
        url_.has_opaque_path = true;
        url_.opaque_path = base_->opaque_path;
        url_.query = base_->query;
        // Only '#' gets this far with an opaque base. That byte is used up here, so there is no
        // back().
        url_.fragment = std::string();
        state_ = State::kFragment;
      } else {
        state_ = base_->scheme == "file" ? State::kFile : State::kRelative;
        back();
      }
      return {};
    case State::kSpecialRelativeOrAuthority:
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
        ++p_;
      } else {
        state_ = State::kRelative;
        back();
      }
      return {};
    case State::kPathOrAuthority:
      if (c == '/') {
        state_ = State::kAuthority;
      } else {
        state_ = State::kPath;
        back();
      }
      return {};
    case State::kRelative:
      // The scheme must be set before special() is called, because special() reads it from url_.
      url_.scheme = base_->scheme;
      if (c == '/' || (special() && c == '\\')) {
        state_ = State::kRelativeSlash;
      } else {
        copy_base_authority();
        url_.segments = base_->segments;
        url_.query = base_->query;
        // An empty reference keeps the base's path and query, '#' keeps both too, and '?' replaces
        // the query. Anything else drops the query and the last segment: "c" against "/a/b?q"
        // leaves "/a", and the path state then adds "c".
        if (!begin_query_or_fragment(c) && c != kEof) {
          url_.query.reset();
          shorten_path(url_);
          state_ = State::kPath;
          back();
        }
      }
      return {};
    case State::kRelativeSlash:
      if (special() && (c == '/' || c == '\\')) {
        state_ = State::kSpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::kAuthority;
      } else {
        // A reference such as "/x" takes only the authority from the base; its path starts empty.
        copy_base_authority();
        state_ = State::kPath;
        back();
      }
      return {};
    case State::kSpecialAuthoritySlashes:
      // The slashes after a special scheme are optional: with or without them the next state skips
      // any '/' or '\' and then reads the authority.
      state_ = State::kSpecialAuthorityIgnoreSlashes;
      if (c == '/' && remaining().starts_with('/')) {
        ++p_;
      } else {
        back();
      }
      return {};
    case State::kSpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') {
        state_ = State::kAuthority;
        back();
      }
      return {};
    case State::kAuthority:
      return step_authority(c);
    case State::kHost:
      return step_host(c);
    case State::kPort:
      return step_port(c);
    case State::kFile:
      step_file(c);
      return {};
    case State::kFileSlash:
      step_file_slash(c);
      return {};
    case State::kFileHost:
      return step_file_host(c);
    case State::kPathStart:
      if (special()) {
        state_ = State::kPath;
        if (c != '/' && c != '\\') back();
      } else if (c != kEof) {
        // Under the override '?' and '#' do not end the path but go on to the path state as data.
        if (override_ || !begin_query_or_fragment(c)) {
          state_ = State::kPath;
          if (c != '/') back();
        }
      } else if (override_ && !url_.host) {
        // Setting an empty path on a URL without a host still leaves one empty segment.
        url_.segments.emplace_back();
      }
      return {};
    case State::kPath:
      step_path(c);
      return {};
    case State::kOpaquePath:
      step_opaque_path(c);
      return {};
    case State::kQuery:
      step_query(c);
      return {};
    case State::kFragment:
      if (c != kEof) {
        // Bytes are appended as they arrive, so nothing is left to flush at the end of input.
        append_percent_encoded(*url_.fragment, std::string_view(&input_[p_], 1),
                               PercentEncodeSet::kFragment);
      }
      return {};
  }
  return {};
}

}  // namespace trelvo::auth::detail
