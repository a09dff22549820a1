/*
 * Copies the variable out of getenv's storage, so later environment changes cannot alter a
 * returned value.
 */
#include "environment.hpp"

#include <cstdlib>

#include "text/unicode.hpp"

namespace trelvo::auth {

std::optional<std::string> unicode_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return std::string(value);
}

}  // namespace trelvo::auth
