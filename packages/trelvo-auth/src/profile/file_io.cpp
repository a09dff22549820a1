#include "profile/file_io.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>

namespace trelvo::auth::detail {

std::error_code last_os_error() noexcept { return {errno, std::system_category()}; }

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  if (this != &other) {
    (void)close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

std::error_code FileDescriptor::close() noexcept {
  if (fd_ < 0) return {};
  const int fd = fd_;
  fd_ = -1;
  // Linux releases the descriptor even when close reports EINTR, so it is never retried.
  if (::close(fd) != 0 && errno != EINTR) return last_os_error();
  return {};
}

Result<FileDescriptor, std::error_code> open_file(const std::filesystem::path& path, int flags,
                                                  mode_t mode) {
  for (;;) {
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
    if (fd >= 0) return FileDescriptor(fd);
    if (errno != EINTR) return unexpected(last_os_error());
  }
}

Result<void, TokenStoreError> write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(TokenStoreError::io(last_os_error()));
    }
    if (n == 0)
      return unexpected(TokenStoreError::io_invalid_input("failed to write whole buffer"));
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<SecretString, std::error_code> read_file(const std::filesystem::path& path) {
  auto file = open_file(path, O_RDONLY);
  if (!file) return unexpected(file.error());
  struct stat st {};
  if (::fstat(file->get(), &st) != 0) return unexpected(last_os_error());

  // Read into the secret's own storage so that no unwiped copy is left behind. The size from
  // fstat is a hint only: the file may change while it is read.
  SecretString content;
  std::size_t length = 0;
  content.resize(st.st_size > 0 ? static_cast<std::size_t>(st.st_size) + 1 : 256);
  for (;;) {
    if (length == content.size()) content.resize(content.size() * 2);
    const ssize_t n = ::read(file->get(), content.data() + length, content.size() - length);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(last_os_error());
    }
    if (n == 0) break;
    length += static_cast<std::size_t>(n);
  }
  content.resize(length);
  return content;
}

bool is_missing_file_error(std::error_code code) noexcept {
  return code.category() == std::system_category() &&
         (code.value() == ENOENT || code.value() == ENOTDIR);
}

std::error_code create_private_directories(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  const auto make_one = [&dir]() -> std::error_code {
    if (::mkdir(dir.c_str(), kPrivateDirectoryMode) == 0) return {};
    const std::error_code error = last_os_error();
    if (error.value() == EEXIST) {
      // Another process may have created it meanwhile; anything but a directory is an error.
      struct stat st {};
      if (::stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return {};
    }
    return error;
  };
  std::error_code error = make_one();
  if (error.value() != ENOENT) return error;
  const std::filesystem::path parent = dir.parent_path();
  if (parent.empty() || parent == dir) return error;
  if (std::error_code parent_error = create_private_directories(parent)) return parent_error;
  return make_one();
}

}  // namespace trelvo::auth::detail
