// Reading the library's environment variables.
#pragma once

#include <optional>
#include <string>

namespace trelvo::auth {

// The variable's value, or none when it is unset or not valid UTF-8 (such a value counts as
// unset everywhere in the library). An empty value is returned as the empty text.
std::optional<std::string> unicode_env(const char* name);

}  // namespace trelvo::auth
