// atomic_write: replaces a profile file (auth.json, device.json, secretkey.json) so that every
// reader, in this process or another, sees either the complete old content or the complete
// new content.
//
// The new content goes to a temporary file beside the target, named
// ".<name>.tmp.<pid>.<32 hex digits of a random version-4 UUID>", created exclusively with mode
// 0600 (these files hold tokens and keys), flushed to disk and renamed over the target; the
// directory is flushed after the rename so that the replacement itself survives a power loss.
// No lock is taken: of two concurrent writers the later rename wins. Blocks the calling thread;
// any thread may call it.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "profile/token_store_error.hpp"
#include "result.hpp"

namespace trelvo::auth {

// Stores `bytes` at `target`, replacing what was there. The target's directory must exist.
// Every failure is Io: "target path has no parent directory" / "target path has no file name"
// for an unusable target, otherwise the first operating-system error. On failure the target
// holds its previous content (or is still absent) and the temporary file is gone.
Result<void, TokenStoreError> atomic_write(const std::filesystem::path& target,
                                           std::string_view bytes);

namespace detail {

inline constexpr int kRenameAttempts = 5;
inline constexpr std::chrono::milliseconds kRenameRetryDelay{20};

// A fresh temporary path beside `target` (for the format above), or the invalid-input Io error
// when `target` has no parent directory or no UTF-8 file name.
Result<std::filesystem::path, TokenStoreError> temporary_path_for(
    const std::filesystem::path& target);

// Calls `rename_once` up to kRenameAttempts times, calling `wait` between attempts while it
// fails with a retryable error; returns the last attempt's error (empty on success).
std::error_code rename_with_retries(const std::function<std::error_code()>& rename_once,
                                    const std::function<void()>& wait);

}  // namespace detail

}  // namespace trelvo::auth
