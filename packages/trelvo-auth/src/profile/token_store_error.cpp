#include "profile/token_store_error.hpp"

#include "text/debug_format.hpp"

namespace trelvo::auth {

TokenStoreError TokenStoreError::io(std::error_code code) {
  std::string text = code.message();
  if (code.category() == std::system_category() || code.category() == std::generic_category()) {
    text += " (os error " + std::to_string(code.value()) + ")";
  }
  return {TokenStoreErrorKind::Io, std::move(text), code};
}

TokenStoreError TokenStoreError::io_invalid_input(std::string text) {
  return {TokenStoreErrorKind::Io, std::move(text),
          std::make_error_code(std::errc::invalid_argument)};
}

TokenStoreError TokenStoreError::json(std::string reader_error) {
  return {TokenStoreErrorKind::Json, std::move(reader_error)};
}

TokenStoreError TokenStoreError::home_dir_not_found() {
  return {TokenStoreErrorKind::HomeDirNotFound, {}};
}

TokenStoreError TokenStoreError::not_found(std::string path) {
  return {TokenStoreErrorKind::NotFound, std::move(path)};
}

TokenStoreError TokenStoreError::invalid_filename(std::string name) {
  return {TokenStoreErrorKind::InvalidFilename, std::move(name)};
}

TokenStoreError TokenStoreError::no_current_workspace() {
  return {TokenStoreErrorKind::NoCurrentWorkspace, {}};
}

TokenStoreError TokenStoreError::invalid_workspace_id(std::string text) {
  return {TokenStoreErrorKind::InvalidWorkspaceId, std::move(text)};
}

std::string TokenStoreError::message() const {
  switch (kind_) {
    case TokenStoreErrorKind::Io:
      return "I/O error: " + payload_;
    case TokenStoreErrorKind::Json:
      return "JSON error: " + payload_;
    case TokenStoreErrorKind::HomeDirNotFound:
      return "Could not determine home directory";
    case TokenStoreErrorKind::NotFound:
      return "Profile not found: " + payload_;
    case TokenStoreErrorKind::InvalidFilename:
      return "Invalid profile filename: " + payload_;
    case TokenStoreErrorKind::NoCurrentWorkspace:
      return "No current workspace set. Run `daskor login` or `daskor workspaces switch` first.";
    case TokenStoreErrorKind::InvalidWorkspaceId:
      return "Invalid workspace ID: " + payload_;
  }
  return {};
}

std::string TokenStoreError::debug() const {
  switch (kind_) {
    case TokenStoreErrorKind::Io:
      return "Io(" + debug_quoted(payload_) + ")";
    case TokenStoreErrorKind::Json:
      return "Json(" + debug_quoted(payload_) + ")";
    case TokenStoreErrorKind::HomeDirNotFound:
      return "HomeDirNotFound";
    case TokenStoreErrorKind::NotFound:
      return "NotFound { path: " + debug_quoted(payload_) + " }";
    case TokenStoreErrorKind::InvalidFilename:
      return "InvalidFilename(" + debug_quoted(payload_) + ")";
    case TokenStoreErrorKind::NoCurrentWorkspace:
      return "NoCurrentWorkspace";
    case TokenStoreErrorKind::InvalidWorkspaceId:
      return "InvalidWorkspaceId(" + debug_quoted(payload_) + ")";
  }
  return {};
}

}  // namespace trelvo::auth
