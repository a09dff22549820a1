#include "text/utf8_lossy.hpp"

#include <cstddef>
#include <string_view>

namespace trelvo::auth::detail {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// Length of the well-formed sequence at bytes[i], or 0 with `consumed` set to the length of
// the maximal ill-formed subpart to replace by one U+FFFD.
std::size_t sequence_at(std::span<const std::uint8_t> bytes, std::size_t i, std::size_t& consumed) {
  const std::uint8_t lead = bytes[i];
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  std::uint8_t lo = 0x80;
  std::uint8_t hi = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) lo = 0xA0;
    if (lead == 0xED) hi = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) lo = 0x90;
    if (lead == 0xF4) hi = 0x8F;
  } else {
    consumed = 1;
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    // Only the second byte has a narrowed range; the others are plain continuation bytes.
    const std::uint8_t min = k == 1 ? lo : 0x80;
    const std::uint8_t max = k == 1 ? hi : 0xBF;
    if (i + k >= bytes.size() || bytes[i + k] < min || bytes[i + k] > max) {
      consumed = k;
      return 0;
    }
  }
  return length;
}

// Calls sink(text) for each piece of the decoded output, in order.
template <class Sink>
void decode(std::span<const std::uint8_t> bytes, Sink&& sink) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t consumed = 0;
    const std::size_t length = sequence_at(bytes, i, consumed);
    if (length == 0) {
      sink(kReplacement);
      i += consumed;
    } else {
      sink(std::string_view(reinterpret_cast<const char*>(bytes.data() + i), length));
      i += length;
    }
  }
}

}  // namespace

SecretString utf8_lossy(std::span<const std::uint8_t> bytes) {
  std::size_t total = 0;
  decode(bytes, [&](std::string_view piece) { total += piece.size(); });
  SecretString text;
  text.reserve(total);
  decode(bytes, [&](std::string_view piece) { text.append(piece); });
  return text;
}

}  // namespace trelvo::auth::detail
