#include "secret.hpp"

#include <openssl/crypto.h>

namespace trelvo::auth::detail {

void wipe(void* p, std::size_t n) noexcept {
  if (p != nullptr && n != 0) OPENSSL_cleanse(p, n);
}

}  // namespace trelvo::auth::detail
