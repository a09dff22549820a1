/*
 * Gives a test its own directory tree and environment variables, and puts both back through
 * destructors. TempConfigDir builds on the other two classes: its TempDir makes the tree, and its
 * two ScopedEnvVar members then name folders inside it. Members are destroyed in reverse order, so
 * the variables are restored before the tree they name is removed.
 */
#include "support/temp_config_dir.hpp"

#include <stdlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace trelvo::auth::testing {

namespace {

std::optional<std::string> current_value(const std::string& name) {
  // The value is copied because a later setenv or unsetenv may invalidate the pointer that getenv
  // returns.
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

// The old value is looked up through name_, so name_ has to stay declared before previous_.
ScopedEnvVar::ScopedEnvVar(std::string name, std::optional<std::string> value)
    : name_(std::move(name)), previous_(current_value(name_)) {
  set(value);
}

ScopedEnvVar::~ScopedEnvVar() { set(previous_); }

void ScopedEnvVar::set(const std::optional<std::string>& value) {
  if (value) {
    ::setenv(name_.c_str(), value->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so it needs a writable buffer, and pattern then
  // holds the real path.
  std::string pattern = (std::filesystem::temp_directory_path() / "trelvo-test-XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::system_category(), "mkdtemp");
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them writable so removal succeeds.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // This happens before the iterator advances, because advancing is what opens the directory.
    if (it->is_directory(ignored)) {
      std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ignored);
    }
  }
  std::filesystem::remove_all(path_, ignored);
}

std::filesystem::path TempDir::write_file(const std::filesystem::path& relative,
                                          std::string_view content) const {
  const std::filesystem::path file = path_ / relative;
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(content.data(), static_cast<std::streamsize>(content.size()));
  // A failed open also ends here, for example when a parent directory is missing.
  if (!out) throw std::runtime_error("cannot write " + file.string());
  return file;
}

// Both variables start out unset and get their values once the directories exist.
TempConfigDir::TempConfigDir()
    : config_(root_.path() / "config"),
      home_(root_.path() / "home"),
      config_variable_("OM_CONFIG_PATH", std::nullopt),
      home_variable_("HOME", std::nullopt) {
  std::filesystem::create_directory(config_);
  std::filesystem::create_directory(home_);
  config_variable_.set(config_.string());
  home_variable_.set(home_.string());
}

std::filesystem::path TempConfigDir::write_file(const std::filesystem::path& relative,
                                                std::string_view content) const {
  return root_.write_file(std::filesystem::path("config") / relative, content);
}

std::optional<std::string> read_whole_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  // For an empty file this inserts nothing, and the result is an empty string, not nullopt.
  content << in.rdbuf();
  return std::move(content).str();
}

}  // namespace trelvo::auth::testing
