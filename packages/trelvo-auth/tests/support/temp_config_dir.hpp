// Test helpers for code that reads the profile store: a scoped environment variable, a fresh
// temporary directory, and TempConfigDir, which points OM_CONFIG_PATH at a fresh directory.
//
// TempConfigDir also points HOME at an empty directory of its own, so a test that clears
// OM_CONFIG_PATH still never reaches the real home folder. Everything is restored and removed
// when the helper is dropped. The environment is process-wide: use these from the test's main
// thread, with no other thread reading the environment meanwhile.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo::auth::testing {

// Sets (or, with nullopt, unsets) one environment variable; the previous state comes back
// when dropped.
class ScopedEnvVar {
 public:
  ScopedEnvVar(std::string name, std::optional<std::string> value);
  ~ScopedEnvVar();
  ScopedEnvVar(const ScopedEnvVar&) = delete;
  ScopedEnvVar& operator=(const ScopedEnvVar&) = delete;

  void set(const std::optional<std::string>& value);

 private:
  std::string name_;
  std::optional<std::string> previous_;  // the value before construction; nullopt when unset
};

// A new empty directory under the system's temporary folder, removed with its content when
// dropped.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Creates (or replaces) a file below the directory; parents must exist.
  std::filesystem::path write_file(const std::filesystem::path& relative,
                                   std::string_view content) const;

 private:
  std::filesystem::path path_;
};

// A fresh configuration directory that OM_CONFIG_PATH names while the helper lives.
class TempConfigDir {
 public:
  TempConfigDir();

  // The configuration directory (it exists and is empty at first).
  const std::filesystem::path& path() const { return config_; }
  // An empty directory that HOME names while the helper lives.
  const std::filesystem::path& home() const { return home_; }
  std::filesystem::path write_file(const std::filesystem::path& relative,
                                   std::string_view content) const;

 private:
  TempDir root_;
  std::filesystem::path config_;
  std::filesystem::path home_;
  ScopedEnvVar config_variable_;
  ScopedEnvVar home_variable_;
};

// The whole content of a file, or nullopt when it cannot be read.
std::optional<std::string> read_whole_file(const std::filesystem::path& path);

}  // namespace trelvo::auth::testing
