// ProfileLock: an exclusive lock on one workspace profile that holds across processes.
//
// The device-session refresher takes it before it re-reads, refreshes and rewrites auth.json,
// so the refreshes of one workspace's session run one at a time, whichever process makes them.
// The lock is an flock(2) on `.auth.json.lock` in the workspace directory, taken through an
// open file description of its own: it excludes every other holder, in other processes and in
// this one (two strategies in one process wait for each other). The kernel releases it when
// the file is closed or the holder dies, so no stale lock outlives a crash; the lock file
// itself is created on first use (mode 0600), never written, truncated or removed, and its
// presence means nothing.
//
// A ProfileLock is move-only and owned by whoever acquired it; acquire blocks its thread
// without a time limit, so asynchronous callers run it on a blocking pool.
#pragma once

#include <filesystem>
#include <string_view>

#include "profile/file_io.hpp"
#include "profile/token_store_error.hpp"
#include "result.hpp"

namespace trelvo::auth {

class ProfileLock {
 public:
  static constexpr std::string_view kProfileFileName = "auth.json";

  // Creates `workspace_dir` when missing (mode 0700), opens or creates the lock file and waits
  // until the exclusive lock is granted. Errors: InvalidFilename, Io.
  static Result<ProfileLock, TokenStoreError> acquire(const std::filesystem::path& workspace_dir);

  // `.auth.json.lock` inside `workspace_dir`.
  static std::filesystem::path lock_file_path(const std::filesystem::path& workspace_dir);

  ProfileLock(ProfileLock&&) noexcept = default;
  ProfileLock& operator=(ProfileLock&& other) noexcept;
  ProfileLock(const ProfileLock&) = delete;
  ProfileLock& operator=(const ProfileLock&) = delete;
  ~ProfileLock() { release(); }

  // Unlocks and closes the lock file; failures are ignored. Later calls do nothing.
  void release() noexcept;

  bool held() const noexcept { return file_.is_open(); }

 private:
  explicit ProfileLock(detail::FileDescriptor file) noexcept : file_(std::move(file)) {}

  detail::FileDescriptor file_;  // open and locked while held; closed after release
};

}  // namespace trelvo::auth
