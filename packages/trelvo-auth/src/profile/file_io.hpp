// Small POSIX file helpers shared by the profile store, atomic replacement and the profile
// lock: an owned file descriptor, whole-buffer writes, whole-file reads and directory creation
// with owner-only permissions.
//
// Everything here blocks the calling thread on file input and output and keeps no state; any
// thread may call it.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string_view>
#include <system_error>

#include "profile/token_store_error.hpp"
#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth::detail {

// Profile directories and the files that hold tokens and keys are readable by their owner only.
inline constexpr mode_t kPrivateDirectoryMode = 0700;
inline constexpr mode_t kPrivateFileMode = 0600;
// Files without secrets (current_workspace) get the usual mode, narrowed by the umask.
inline constexpr mode_t kPublicFileMode = 0666;

// The current errno as an error code of the system category.
std::error_code last_os_error() noexcept;

// Owns one open file descriptor and closes it when dropped. Move-only.
class FileDescriptor {
 public:
  FileDescriptor() noexcept = default;
  explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  FileDescriptor& operator=(FileDescriptor&& other) noexcept;
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { (void)close(); }

  int get() const noexcept { return fd_; }
  bool is_open() const noexcept { return fd_ >= 0; }
  // Closes the descriptor (once; later calls do nothing) and reports what close(2) said.
  std::error_code close() noexcept;

 private:
  int fd_ = -1;  // -1 when nothing is owned
};

// Opens `path` with open(2) flags and mode, O_CLOEXEC added; EINTR is retried.
Result<FileDescriptor, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                  mode_t mode = 0);

// Writes every byte of `bytes`, resuming after EINTR and short writes. A write that accepts no
// bytes fails with "failed to write whole buffer".
Result<void, TokenStoreError> write_all(int fd, std::string_view bytes);

// The whole content of the file at `path`. The error is the operating system's, so callers
// can tell a missing file from other failures.
Result<SecretString, std::error_code> read_file(const std::filesystem::path& path);

// True for the errors that mean the file, or a directory on its path, does not exist.
bool is_missing_file_error(std::error_code code) noexcept;

// Creates `dir` and every missing parent with mode 0700; an existing directory is fine.
std::error_code create_private_directories(const std::filesystem::path& dir);

}  // namespace trelvo::auth::detail
