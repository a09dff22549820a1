// Strict base64 decoding: the standard alphabet with canonical padding (client keys) and the
// URL-safe alphabet without padding (JWT segments); and the standard padded encoding that
// stored client keys are written in.
//
// Both refuse every text that is not the one canonical encoding of its bytes: symbols outside
// the alphabet, a length that leaves a single symbol in the last group, unused low bits that are
// not zero, and (standard alphabet) padding that is missing, too long or in the middle. The
// failure is the decoder's one-line description. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth {

enum class Base64Alphabet {
  kStandard,      // A-Z a-z 0-9 + /, padded with '=' to a multiple of four
  kUrlSafeNoPad,  // A-Z a-z 0-9 - _, no padding ('=' is an invalid symbol)
};

// Decodes text into a buffer that starts zeroed and is cut to the decoded length. Failures:
// "Invalid symbol {byte}, offset {i}.", "Invalid input length: {n}",
// "Invalid last symbol {byte}, offset {i}." and "Invalid padding".
Result<SecretBytes, std::string> base64_decode(std::string_view text, Base64Alphabet alphabet);

// The standard alphabet with '=' padding to a multiple of four. The text is a secret, because
// the bytes usually are.
SecretString base64_encode_standard(std::span<const std::uint8_t> bytes);

}  // namespace trelvo::auth
