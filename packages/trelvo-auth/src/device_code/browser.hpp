// Opening a web address with the desktop's default handler (xdg-open).
//
// The launcher is started directly, without a shell, with the address as its one argument,
// so nothing in the address can add a command or expand a variable; its standard input,
// output and error are /dev/null. The call blocks until the launcher has exited, with no time
// limit. Any thread; callers that must not block run it where blocking is allowed.
#pragma once

#include <string_view>

namespace trelvo::auth {

inline constexpr char kBrowserLauncher[] = "xdg-open";

// True only when the launcher (found through PATH) ran and exited with status 0; false when
// it could not be started, exited otherwise or was killed, or the address holds a NUL byte.
bool open_in_browser(std::string_view address);

}  // namespace trelvo::auth
