/*
 * Parses, generates and prints UUIDs. Parsing picks the form by byte length alone, strips braces
 * or the URN prefix by offset and hands the rest to one hyphenated reader. Offsets stay relative
 * to the whole input, so error positions count the brace or prefix too.
 */
#include "text/uuid.hpp"

#include <sys/random.h>

#include <cerrno>

#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

constexpr std::string_view kUrnPrefix = "urn:uuid:";

int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::size_t count_characters(std::string_view text) {
  std::size_t n = 0;
  // Skips UTF-8 continuation bytes, so a two-byte letter counts once.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xc0) != 0x80;
  return n;
}

// "found `{character}` at {position}" with the 1-based character position.
std::string bad_character(std::string_view text, std::size_t offset, std::string_view expected) {
  // A non-ASCII character is quoted whole; a byte that does not decode is quoted alone.
  const auto decoded = decode_utf8(text.substr(offset));
  const std::string_view ch = text.substr(offset, decoded ? decoded->length : 1);
  return "invalid character: expected " + std::string(expected) + ", found `" + std::string(ch) +
         "` at " + std::to_string(count_characters(text.substr(0, offset)) + 1);
}

// Reads the hyphenated 36-character form at text[offset, offset + 36).
Result<Uuid, std::string> parse_hyphenated(std::string_view text, std::size_t offset) {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t digit = 0;
  // The caller must have checked that 36 bytes exist from offset on. Four of them are hyphens, so
  // digit stops at 32 and digit / 2 stays within the 16 bytes.
  for (std::size_t i = 0; i < 36; ++i) {
    const char c = text[offset + i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return unexpected(bad_character(text, offset + i, "`-`"));
      continue;
    }
    const int v = hex_value(c);
    if (v < 0) return unexpected(bad_character(text, offset + i, "a hexadecimal digit"));
    // The first digit of a pair moves up when the second arrives: "4f" makes 0x04, then 0x4f.
    bytes[digit / 2] = static_cast<std::uint8_t>(bytes[digit / 2] << 4 | v);
    ++digit;
  }
  return Uuid(bytes);
}

}  // namespace

Result<Uuid, std::string> Uuid::parse(std::string_view text) {
  // size() counts bytes, which is what makes the fixed indexing in each case stay in bounds.
  switch (text.size()) {
    case 32: {
      std::array<std::uint8_t, 16> bytes{};
      for (std::size_t i = 0; i < 32; ++i) {
        const int v = hex_value(text[i]);
        if (v < 0) return unexpected(bad_character(text, i, "a hexadecimal digit"));
        bytes[i / 2] = static_cast<std::uint8_t>(bytes[i / 2] << 4 | v);
      }
      return Uuid(bytes);
    }
    case 36:
      return parse_hyphenated(text, 0);
    case 38:
      if (text.front() != '{') return unexpected(bad_character(text, 0, "`{`"));
      if (text.back() != '}') return unexpected(bad_character(text, 37, "`}`"));
      return parse_hyphenated(text, 1);
    // The 9 prefix characters plus 36. The prefix is compared exactly, so upper-case letters in it
    // are refused, unlike in the digits.
    case 45:
      for (std::size_t i = 0; i < kUrnPrefix.size(); ++i) {
        if (text[i] != kUrnPrefix[i]) return unexpected(bad_character(text, i, "`urn:uuid:`"));
      }
      return parse_hyphenated(text, kUrnPrefix.size());
    default:
      return unexpected("invalid length: expected 32, 36, 38 or 45 characters, found " +
                        std::to_string(count_characters(text)));
  }
}

Result<Uuid, std::error_code> Uuid::random_v4() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // getrandom may deliver fewer bytes than asked or be interrupted by a signal, so the loop
  // continues from what is filled. Any other error ends it, and no identifier is made from a
  // partly filled array.
  while (filled < bytes.size()) {
    const ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(std::error_code(errno, std::generic_category()));
    }
    filled += static_cast<std::size_t>(n);
  }
  // Only the marked bits change: 0xab in byte 6 becomes 0x4b, and 0xff in byte 8 becomes 0xbf. The
  // other 122 bits stay random.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  return Uuid(bytes);
}

namespace {

std::string hex_digits(const std::array<std::uint8_t, 16>& bytes, bool hyphenated) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    // Hyphens go before bytes 4, 6, 8 and 10, that is after 8, 12, 16 and 20 digits, which gives
    // 8-4-4-4-12.
    if (hyphenated && (i == 4 || i == 6 || i == 8 || i == 10)) out += '-';
    out += kHex[bytes[i] >> 4];
    out += kHex[bytes[i] & 0xf];
  }
  return out;
}

}  // namespace

std::string Uuid::to_string() const { return hex_digits(bytes_, true); }
std::string Uuid::to_simple_string() const { return hex_digits(bytes_, false); }

}  // namespace trelvo::auth
