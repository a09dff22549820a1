// TokenStoreError: the profile store's own error value (configuration directory, profile
// files, atomic replacement, the profile lock). AuthError carries it as StoreError.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>

namespace trelvo::auth {

enum class TokenStoreErrorKind : std::uint8_t {
  Io,
  Json,
  HomeDirNotFound,
  NotFound,
  InvalidFilename,
  NoCurrentWorkspace,
  InvalidWorkspaceId,
};

class TokenStoreError {
 public:
  // An operating-system failure, shown as its description and number.
  static TokenStoreError io(std::error_code code);
  // A failure of our own shown with a fixed text (e.g. "target path has no file name").
  static TokenStoreError io_invalid_input(std::string text);
  // `reader_error` is the JSON reader's display text, position suffix included.
  static TokenStoreError json(std::string reader_error);
  static TokenStoreError home_dir_not_found();
  static TokenStoreError not_found(std::string path);
  static TokenStoreError invalid_filename(std::string name);
  static TokenStoreError no_current_workspace();
  static TokenStoreError invalid_workspace_id(std::string text);

  TokenStoreErrorKind kind() const noexcept { return kind_; }
  // The path of NotFound, the name of InvalidFilename, the text of InvalidWorkspaceId, the
  // description of Io and Json; empty otherwise.
  const std::string& payload() const noexcept { return payload_; }
  // The operating-system error of Io, when there is one.
  std::error_code os_error() const noexcept { return os_error_; }

  std::string message() const;
  std::string debug() const;

 private:
  TokenStoreError(TokenStoreErrorKind kind, std::string payload, std::error_code os = {})
      : kind_(kind), payload_(std::move(payload)), os_error_(os) {}

  TokenStoreErrorKind kind_;
  std::string payload_;
  std::error_code os_error_;
};

}  // namespace trelvo::auth
