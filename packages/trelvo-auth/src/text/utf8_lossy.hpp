// Lossy UTF-8 decoding: bytes to UTF-8 text where every invalid sequence (each maximal
// subpart of an ill-formed sequence, as Unicode recommends) becomes U+FFFD.
//
// Used for response header values and HttpResponse::text_lossy. Pure functions.
#pragma once

#include <cstdint>
#include <span>

#include "secret.hpp"

namespace trelvo::auth::detail {

// The decoded text in a buffer reserved to its exact length in advance.
SecretString utf8_lossy(std::span<const std::uint8_t> bytes);

}  // namespace trelvo::auth::detail
