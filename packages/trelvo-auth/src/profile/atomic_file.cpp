#include "profile/atomic_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>

#include "profile/file_io.hpp"
#include "text/unicode.hpp"
#include "text/uuid.hpp"

namespace trelvo::auth {

namespace {

// EBUSY is what Linux answers while the target is in use in a way that blocks replacing it
// (for example a mount point, or a file that a network file system holds busy); it can pass.
// Permission errors are not transient here: unlike a Windows share mode, no other process can
// lift them by closing a file, so they end the attempts at once.
bool is_retryable_rename_error(std::error_code error) {
  return error.category() == std::system_category() && error.value() == EBUSY;
}

// Flushes the directory entry of the rename. Failures are ignored: the new content is already
// in place and visible, so reporting the write as failed would be wrong, and some file systems
// refuse fsync on directories.
void flush_directory(const std::filesystem::path& dir) {
  auto fd =
      detail::open_file(dir.empty() ? std::filesystem::path(".") : dir, O_RDONLY | O_DIRECTORY);
  if (fd) (void)::fsync(fd->get());
}

// Steps that may fail once the temporary file exists: write, flush, close, rename.
Result<void, TokenStoreError> write_and_rename(detail::FileDescriptor file,
                                               const std::filesystem::path& temporary,
                                               const std::filesystem::path& target,
                                               std::string_view bytes) {
  if (auto written = detail::write_all(file.get(), bytes); !written) return written;
  if (::fsync(file.get()) != 0) return unexpected(TokenStoreError::io(detail::last_os_error()));
  if (std::error_code closed = file.close()) return unexpected(TokenStoreError::io(closed));
  const std::error_code renamed = detail::rename_with_retries(
      [&] {
        return ::rename(temporary.c_str(), target.c_str()) == 0 ? std::error_code()
                                                                : detail::last_os_error();
      },
      [] { std::this_thread::sleep_for(detail::kRenameRetryDelay); });
  if (renamed) return unexpected(TokenStoreError::io(renamed));
  return {};
}

}  // namespace

namespace detail {

Result<std::filesystem::path, TokenStoreError> temporary_path_for(
    const std::filesystem::path& target) {
  // A target that is only a root ("/") or empty has no parent. A bare name has the current
  // directory as its parent, which the empty parent path stands for.
  if (target.relative_path().empty()) {
    return unexpected(TokenStoreError::io_invalid_input("target path has no parent directory"));
  }
  const std::string name = target.filename().native();
  if (name.empty() || name == "." || name == ".." || !is_valid_utf8(name)) {
    return unexpected(TokenStoreError::io_invalid_input("target path has no file name"));
  }
  auto uuid = Uuid::random_v4();
  if (!uuid) return unexpected(TokenStoreError::io(uuid.error()));
  std::string temporary_name =
      "." + name + ".tmp." + std::to_string(::getpid()) + "." + uuid->to_simple_string();
  return target.parent_path() / temporary_name;
}

std::error_code rename_with_retries(const std::function<std::error_code()>& rename_once,
                                    const std::function<void()>& wait) {
  std::error_code error;
  for (int attempt = 1; attempt <= kRenameAttempts; ++attempt) {
    error = rename_once();
    if (!error || !is_retryable_rename_error(error) || attempt == kRenameAttempts) break;
    wait();
  }
  return error;
}

}  // namespace detail

Result<void, TokenStoreError> atomic_write(const std::filesystem::path& target,
                                           std::string_view bytes) {
  auto temporary = detail::temporary_path_for(target);
  if (!temporary) return unexpected(std::move(temporary).error());

  auto file = detail::open_file(*temporary, O_WRONLY | O_CREAT | O_EXCL, detail::kPrivateFileMode);
  if (!file) return unexpected(TokenStoreError::io(file.error()));

  auto result = write_and_rename(std::move(*file), *temporary, target, bytes);
  if (!result)
    (void)::unlink(temporary->c_str());  // best effort; the first error is reported
  else
    flush_directory(target.parent_path());
  return result;
}

}  // namespace trelvo::auth
