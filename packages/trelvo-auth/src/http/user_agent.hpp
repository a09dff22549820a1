// The user agent text every request carries: "trelvo-auth/<version> (<os> <arch>)".
//
// Formed once per process on first use (any thread), then only read.
#pragma once

#include <string_view>

namespace trelvo::auth {

// The same text on every call; the view stays valid for the life of the process.
std::string_view build_user_agent();

}  // namespace trelvo::auth
