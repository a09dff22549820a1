#include "profile/profile_lock.hpp"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <string>

#include "token_store.hpp"

namespace trelvo::auth {

std::filesystem::path ProfileLock::lock_file_path(const std::filesystem::path& workspace_dir) {
  // Appended piece by piece: GCC 12 at -O3 misreads `"." + std::string(...)` as an
  // overlapping copy (-Wrestrict).
  std::string name = ".";
  name += kProfileFileName;
  name += ".lock";
  return workspace_dir / name;
}

Result<ProfileLock, TokenStoreError> ProfileLock::acquire(
    const std::filesystem::path& workspace_dir) {
  if (auto valid = validate_profile_filename(kProfileFileName); !valid) {
    return unexpected(std::move(valid).error());
  }
  const std::filesystem::path path = lock_file_path(workspace_dir);
  if (std::error_code created = detail::create_private_directories(workspace_dir)) {
    return unexpected(TokenStoreError::io(created));
  }
  // Never O_TRUNC: the file stays empty, and other holders keep their descriptions of it.
  auto file = detail::open_file(path, O_WRONLY | O_CREAT, detail::kPrivateFileMode);
  if (!file) return unexpected(TokenStoreError::io(file.error()));

  // flock, not fcntl: fcntl record locks belong to the process, so a second open in this
  // process would be granted the lock at once and closing any descriptor would drop it.
  while (::flock(file->get(), LOCK_EX) != 0) {
    if (errno != EINTR) return unexpected(TokenStoreError::io(detail::last_os_error()));
  }
  return ProfileLock(std::move(*file));
}

ProfileLock& ProfileLock::operator=(ProfileLock&& other) noexcept {
  if (this != &other) {
    release();
    file_ = std::move(other.file_);
  }
  return *this;
}

void ProfileLock::release() noexcept {
  if (!file_.is_open()) return;
  (void)::flock(file_.get(), LOCK_UN);
  (void)file_.close();
}

}  // namespace trelvo::auth
