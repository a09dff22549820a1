// Random values from the operating system's random source (getrandom(2)).
//
// Free functions without state; any thread may call them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <system_error>

#include "result.hpp"

namespace trelvo::auth {

using UuidBytes = std::array<std::uint8_t, 16>;

// 16 random bytes shaped as a version-4 UUID: the high four bits of byte 6 are 0100 and the
// two high bits of byte 8 are 10. Fails only when the kernel's random source does.
Result<UuidBytes, std::error_code> random_uuid_v4_bytes();

// Two lower-case hexadecimal digits per byte, without separators.
std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace trelvo::auth
