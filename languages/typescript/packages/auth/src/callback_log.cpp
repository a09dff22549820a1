#include "callback_log.hpp"

#include <cstdio>
#include <string>

namespace trelvo::addon {

void log_callback_failure(std::string_view message) {
  std::string line = "trelvo-auth: getJwt ";
  line += message;
  line += '\n';
  flockfile(stderr);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  funlockfile(stderr);
}

}  // namespace trelvo::addon
