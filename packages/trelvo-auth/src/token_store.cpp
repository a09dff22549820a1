#include "token_store.hpp"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "profile/atomic_file.hpp"
#include "profile/file_io.hpp"
#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

constexpr std::string_view kNotUtf8Message = "stream did not contain valid UTF-8";

// An environment value that counts as set: present, valid UTF-8 and not blank.
std::optional<std::string_view> usable_variable(const char* value) {
  if (value == nullptr) return std::nullopt;
  const std::string_view text(value);
  if (!is_valid_utf8(text) || trim_unicode_white_space(text).empty()) return std::nullopt;
  return text;
}

}  // namespace

namespace detail {

Result<SecretString, TokenStoreError> read_profile_file(const std::filesystem::path& dir,
                                                        std::string_view name) {
  if (auto valid = validate_profile_filename(name); !valid) {
    return unexpected(std::move(valid).error());
  }
  const std::filesystem::path path = dir / name;
  auto content = read_file(path);
  if (!content) {
    if (is_missing_file_error(content.error())) {
      return unexpected(TokenStoreError::not_found(path.string()));
    }
    return unexpected(TokenStoreError::io(content.error()));
  }
  if (!is_valid_utf8(content->reveal())) {
    return unexpected(TokenStoreError::io_invalid_input(std::string(kNotUtf8Message)));
  }
  return std::move(*content);
}

Result<void, TokenStoreError> write_profile_file(const std::filesystem::path& dir,
                                                 std::string_view name, std::string_view text) {
  if (auto valid = validate_profile_filename(name); !valid) {
    return unexpected(std::move(valid).error());
  }
  if (std::error_code created = create_private_directories(dir)) {
    return unexpected(TokenStoreError::io(created));
  }
  return atomic_write(dir / name, text);
}

std::optional<std::filesystem::path> passwd_home_dir() {
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 4096);
  for (;;) {
    struct passwd entry {};
    struct passwd* found = nullptr;
    const int error = ::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found);
    if (error == ERANGE && buffer.size() < (1u << 20)) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    if (error != 0 || found == nullptr || found->pw_dir == nullptr || *found->pw_dir == '\0') {
      return std::nullopt;
    }
    return std::filesystem::path(found->pw_dir);
  }
}

Result<std::filesystem::path, TokenStoreError> config_dir_from(
    const std::optional<std::filesystem::path>& explicit_dir, const ConfigDirSources& sources) {
  if (explicit_dir) return *explicit_dir;
  if (auto configured = usable_variable(sources.config_path_variable)) {
    return std::filesystem::path(*configured);
  }
  // HOME only has to be non-empty: a home folder name made of blanks is still a name.
  std::optional<std::filesystem::path> home;
  if (sources.home_variable != nullptr && *sources.home_variable != '\0' &&
      is_valid_utf8(sources.home_variable)) {
    home = std::filesystem::path(sources.home_variable);
  } else if (sources.passwd_home) {
    home = sources.passwd_home();
  }
  if (!home) return unexpected(TokenStoreError::home_dir_not_found());
  return *home / kConfigDirName;
}

}  // namespace detail

Result<std::filesystem::path, TokenStoreError> config_dir(
    const std::optional<std::filesystem::path>& explicit_dir) {
  return detail::config_dir_from(explicit_dir,
                                 {.config_path_variable = std::getenv(kConfigPathVariable),
                                  .home_variable = std::getenv("HOME"),
                                  .passwd_home = detail::passwd_home_dir});
}

Result<void, TokenStoreError> validate_workspace_id(std::string_view text) {
  bool valid = text.size() == 16;
  for (char c : text) valid = valid && ((c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'));
  if (!valid) return unexpected(TokenStoreError::invalid_workspace_id(std::string(text)));
  return {};
}

Result<void, TokenStoreError> validate_profile_filename(std::string_view name) {
  // An absolute path starts with '/', so the separator test refuses it too.
  const bool refused = name.find_first_of("/\\") != std::string_view::npos || name == "..";
  if (refused) return unexpected(TokenStoreError::invalid_filename(std::string(name)));
  return {};
}

Result<std::filesystem::path, TokenStoreError> workspace_dir(
    const std::filesystem::path& config_dir, std::string_view workspace_id) {
  if (auto valid = validate_workspace_id(workspace_id); !valid) {
    return unexpected(std::move(valid).error());
  }
  return config_dir / kWorkspacesDirName / workspace_id;
}

Result<std::filesystem::path, TokenStoreError> current_workspace_dir(
    const std::filesystem::path& config_dir) {
  auto content = detail::read_profile_file(config_dir, kCurrentWorkspaceFileName);
  if (!content) {
    if (content.error().kind() == TokenStoreErrorKind::NotFound) {
      return unexpected(TokenStoreError::no_current_workspace());
    }
    return unexpected(std::move(content).error());
  }
  return workspace_dir(config_dir, trim_unicode_white_space(content->reveal()));
}

Result<void, TokenStoreError> set_current_workspace(const std::filesystem::path& config_dir,
                                                    std::string_view workspace_id) {
  auto dir = workspace_dir(config_dir, workspace_id);
  if (!dir) return unexpected(std::move(dir).error());
  if (std::error_code created = detail::create_private_directories(*dir)) {
    return unexpected(TokenStoreError::io(created));
  }
  auto file = detail::open_file(config_dir / kCurrentWorkspaceFileName,
                                O_WRONLY | O_CREAT | O_TRUNC, detail::kPublicFileMode);
  if (!file) return unexpected(TokenStoreError::io(file.error()));
  if (auto written = detail::write_all(file->get(), workspace_id); !written) return written;
  if (std::error_code closed = file->close()) return unexpected(TokenStoreError::io(closed));
  return {};
}

bool profile_file_exists(const std::filesystem::path& dir, std::string_view name) {
  if (!validate_profile_filename(name)) return false;
  struct stat st {};
  return ::stat((dir / name).c_str(), &st) == 0;
}

Result<Token, TokenStoreError> load_token_file(const std::filesystem::path& dir,
                                               std::string_view name) {
  auto text = detail::read_profile_file(dir, name);
  if (!text) return unexpected(std::move(text).error());
  auto token = Token::from_json(text->reveal());
  if (!token) return unexpected(TokenStoreError::json(token.error().to_string()));
  return std::move(*token);
}

Result<void, TokenStoreError> save_token_file(const std::filesystem::path& dir,
                                              const Token& token) {
  const SecretString text = token.to_pretty_json();
  return detail::write_profile_file(dir, kAuthFileName, text.reveal());
}

}  // namespace trelvo::auth
