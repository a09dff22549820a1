// The end of a successful device authorisation: storing its session as the current
// workspace's.
//
// Synchronous; the file operations block the calling thread (the polling task's own runtime
// thread). Any thread.
#pragma once

#include <filesystem>
#include <optional>

#include "result.hpp"
#include "token.hpp"

namespace trelvo::auth {

// Files the session under the workspace its access token names, in `config_path` (else
// config_dir()): the workspace claim is read before anything is written; then auth.json is
// replaced atomically, and only once it is in place does current_workspace name the
// workspace, so a failed write never leaves current_workspace pointing at a missing session.
// Errors: the claim's InvalidToken, StoreError for the directory and the writes.
Result<void> store_device_session(const std::optional<std::filesystem::path>& config_path,
                                  const Token& token);

}  // namespace trelvo::auth
