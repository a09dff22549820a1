// The profile store: where the per-user configuration directory is, how it is laid out, how
// the current workspace is read and set, and how a workspace's auth.json is loaded and saved.
//
//   <config dir>/current_workspace                 the current workspace's identifier
//   <config dir>/device.json                       this device's identity
//   <config dir>/workspaces/<id>/auth.json         the workspace's device session
//   <config dir>/workspaces/<id>/secretkey.json    the device's client key
//   <config dir>/workspaces/<id>/.auth.json.lock   ProfileLock's lock file
//
// Synchronous free functions over the file system without state of their own; they block the
// calling thread and may be called from any thread. JSON files are replaced through
// atomic_write, so a concurrent reader sees the old or the new content; current_workspace is
// rewritten in place, so a reader racing set_current_workspace may find it empty or partial.
// Directories this store creates get mode 0700, because the files in them hold tokens.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "profile/token_store_error.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "token.hpp"

namespace trelvo::auth {

inline constexpr char kConfigPathVariable[] = "OM_CONFIG_PATH";
inline constexpr std::string_view kConfigDirName = ".ombrel";
inline constexpr std::string_view kCurrentWorkspaceFileName = "current_workspace";
inline constexpr std::string_view kWorkspacesDirName = "workspaces";
inline constexpr std::string_view kAuthFileName = "auth.json";

// `explicit_dir` as it stands when given; else OM_CONFIG_PATH when it is valid UTF-8 and not
// blank after Unicode trimming (used untrimmed); else ".ombrel" in the user's home folder
// ($HOME when valid UTF-8 and not empty, else the passwd entry's home). HomeDirNotFound when
// there is no home folder. Nothing is created or checked on disk.
Result<std::filesystem::path, TokenStoreError> config_dir(
    const std::optional<std::filesystem::path>& explicit_dir = std::nullopt);

// The directory of the workspace named in `config_dir`/current_workspace (trimmed). A missing
// file, or a missing directory on its path, is NoCurrentWorkspace; other read failures and
// content that is not UTF-8 are Io; a bad identifier is InvalidWorkspaceId. Whether the
// workspace directory exists is not checked.
Result<std::filesystem::path, TokenStoreError> current_workspace_dir(
    const std::filesystem::path& config_dir);

// `config_dir`/workspaces/`workspace_id` after validating the identifier; no disk access.
Result<std::filesystem::path, TokenStoreError> workspace_dir(
    const std::filesystem::path& config_dir, std::string_view workspace_id);

// Creates the workspace directory (with missing parents) and writes exactly the identifier's
// 16 bytes, without a line break, into current_workspace. Not atomic: a failed write may leave
// current_workspace truncated. Errors: InvalidWorkspaceId, Io.
Result<void, TokenStoreError> set_current_workspace(const std::filesystem::path& config_dir,
                                                    std::string_view workspace_id);

// Exactly 16 bytes, each `A`-`Z` or `2`-`7`; otherwise InvalidWorkspaceId with a copy of the
// text.
Result<void, TokenStoreError> validate_workspace_id(std::string_view text);

// Refuses (InvalidFilename) an absolute path, a name containing '/' or '\', and "..".
Result<void, TokenStoreError> validate_profile_filename(std::string_view name);

// Whether `dir`/`name` exists (links followed; a directory counts); false for a bad name.
bool profile_file_exists(const std::filesystem::path& dir, std::string_view name);

// The Token stored in `dir`/`name`. InvalidFilename, NotFound (with the file's path), Io, or
// Json with the reader's message and position.
Result<Token, TokenStoreError> load_token_file(const std::filesystem::path& dir,
                                               std::string_view name);

// Writes `token` as `dir`/auth.json in its pretty JSON form, creating `dir` when missing.
// Errors: InvalidFilename, Io.
Result<void, TokenStoreError> save_token_file(const std::filesystem::path& dir, const Token& token);

namespace detail {

// The text of `dir`/`name`. InvalidFilename for a bad name; NotFound with the full path when
// the file, or a directory on its path, does not exist; Io for other failures and for content
// that is not UTF-8.
Result<SecretString, TokenStoreError> read_profile_file(const std::filesystem::path& dir,
                                                        std::string_view name);

// Validates `name`, creates `dir` with missing parents and replaces `dir`/`name` with `text`
// through atomic_write. Errors: InvalidFilename, Io.
Result<void, TokenStoreError> write_profile_file(const std::filesystem::path& dir,
                                                 std::string_view name, std::string_view text);

// Where config_dir looks, so its precedence can be tested without touching the process.
struct ConfigDirSources {
  const char* config_path_variable = nullptr;  // OM_CONFIG_PATH, null when unset
  const char* home_variable = nullptr;         // HOME, null when unset
  std::function<std::optional<std::filesystem::path>()> passwd_home;
};

Result<std::filesystem::path, TokenStoreError> config_dir_from(
    const std::optional<std::filesystem::path>& explicit_dir, const ConfigDirSources& sources);

// The home directory of the passwd entry of the real user, if there is one.
std::optional<std::filesystem::path> passwd_home_dir();

}  // namespace detail

}  // namespace trelvo::auth
