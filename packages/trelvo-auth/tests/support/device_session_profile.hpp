// Helpers for device-session tests: a stored session as the device flow writes it, the
// token service's refresh answer, a workspace profile below a TempConfigDir, and a probe of the
// profile lock that does not wait.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>

#include "profile/profile_lock.hpp"
#include "support/jwt.hpp"
#include "support/temp_config_dir.hpp"
#include "token.hpp"
#include "token_store.hpp"

namespace trelvo::auth::testing {

// A JWT issued by `issuer` (a JSON string text) whose sub claim carries `marker`.
inline std::string session_jwt(std::string_view marker,
                               std::string issuer = R"("https://ots.example/tenant")") {
  TestClaims claims;
  claims.iss = std::move(issuer);
  claims.sub = "\"user:" + std::string(marker) + "\"";
  return claims.jwt();
}

struct StoredSession {
  std::string access_token = session_jwt("stored");
  std::optional<std::string> refresh_token = "rt-0";
  std::uint64_t expires_at = 0;
  std::optional<std::string> region = "eu-west-1.aws";
  std::optional<std::string> client_id = "cli-1";
  std::optional<std::string> device_instance_id;

  Token token() const {
    Token t;
    t.access_token = SecretString(std::string_view(access_token));
    if (refresh_token) t.refresh_token = SecretString(std::string_view(*refresh_token));
    t.token_type = "Bearer";
    t.expires_at = expires_at;
    t.region = region;
    t.client_id = client_id;
    t.device_instance_id = device_instance_id;
    return t;
  }
};

// The body of a 2xx answer of oauth/token; no refresh_token member when `refresh_token` is
// none.
inline std::string refresh_answer(std::string_view access_token,
                                  std::optional<std::string_view> refresh_token,
                                  std::uint64_t expires_in = 3600) {
  std::string body = R"({"access_token":")" + std::string(access_token) +
                     R"(","token_type":"Bearer","expires_in":)" + std::to_string(expires_in);
  if (refresh_token) body += R"(,"refresh_token":")" + std::string(*refresh_token) + "\"";
  return body + "}";
}

// The current workspace of a TempConfigDir, with its auth.json.
inline std::filesystem::path seed_profile(const TempConfigDir& config, const Token& session) {
  if (!set_current_workspace(config.path(), kTestWorkspace)) return {};
  auto dir = workspace_dir(config.path(), kTestWorkspace);
  if (!dir || !save_token_file(*dir, session)) return {};
  return *dir;
}

// The refresh token stored in `dir`/auth.json, or "<unreadable>".
inline std::string stored_refresh_token(const std::filesystem::path& dir) {
  auto stored = load_token_file(dir, kAuthFileName);
  if (!stored) return "<unreadable>";
  return stored->refresh_token ? std::string(stored->refresh_token->reveal()) : "<none>";
}

// Whether the profile lock of `dir` could be taken right now (it is released again at once).
inline bool profile_lock_is_free(const std::filesystem::path& dir) {
  const int fd = ::open(ProfileLock::lock_file_path(dir).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return true;  // no lock file: nobody ever locked it
  const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  ::close(fd);
  return free;
}

// Whether some open file description waits for the profile lock of `dir` (a blocked request
// in /proc/locks on the lock file's inode).
inline bool profile_lock_has_waiter(const std::filesystem::path& dir) {
  struct stat st {};
  if (::stat(ProfileLock::lock_file_path(dir).c_str(), &st) != 0) return false;
  std::ifstream locks("/proc/locks");
  const std::string inode = ":" + std::to_string(st.st_ino) + " ";
  for (std::string line; std::getline(locks, line);) {
    if (line.find("->") != std::string::npos && line.find("FLOCK") != std::string::npos &&
        line.find(inode) != std::string::npos) {
      return true;
    }
  }
  return false;
}

}  // namespace trelvo::auth::testing
