#include "secret.hpp"

#include <string.h>

namespace trelvo::auth::detail {

void wipe(void* p, std::size_t n) noexcept {
  // Not removed as a dead store, unlike memset before a release.
  if (p != nullptr && n != 0) explicit_bzero(p, n);
}

}  // namespace trelvo::auth::detail
