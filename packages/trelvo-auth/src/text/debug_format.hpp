// The quoted form that debug output uses for text payloads.
#pragma once

#include <string>
#include <string_view>

namespace trelvo::auth {

// `text` in double quotes with backslash escapes for the quote, the backslash, tab, line
// feed and carriage return, and \u{..} for the other control characters. Other characters,
// including non-ASCII ones, are kept as they are.
std::string debug_quoted(std::string_view text);

}  // namespace trelvo::auth
