// The add-on's one diagnostic output: a line on standard error when the getJwt callback
// fails. Any thread.
#pragma once

#include <string_view>

namespace trelvo::addon {

// Writes "trelvo-auth: getJwt <message>" and a line feed as one whole line, holding the
// process's standard-error lock, so that lines of concurrent tasks never interleave.
void log_callback_failure(std::string_view message);

}  // namespace trelvo::addon
