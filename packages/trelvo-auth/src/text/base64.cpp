/*
 * Turns base64 text into secret bytes and back. Decoding first measures the run of symbols and the
 * padding after it, then checks the length, the unused bits and the padding, and only then
 * allocates and writes output. A refused text therefore yields a message and no partial bytes. The
 * order of the checks decides which message a text with several faults gets.
 */
#include "text/base64.hpp"

#include <array>
#include <cstdint>

namespace trelvo::auth {

namespace {

// Symbol values end at 63, so this marker cannot be mistaken for one. '=' is in neither table and
// so stops the symbol scan.
constexpr std::uint8_t kInvalid = 0xff;

constexpr std::array<std::uint8_t, 256> make_table(char plus, char slash) {
  std::array<std::uint8_t, 256> t{};
  for (auto& v : t) v = kInvalid;
  for (int i = 0; i < 26; ++i) {
    t['A' + i] = static_cast<std::uint8_t>(i);
    t['a' + i] = static_cast<std::uint8_t>(26 + i);
  }
  for (int i = 0; i < 10; ++i) t['0' + i] = static_cast<std::uint8_t>(52 + i);
  t[static_cast<unsigned char>(plus)] = 62;
  t[static_cast<unsigned char>(slash)] = 63;
  return t;
}

constexpr auto kStandardTable = make_table('+', '/');
constexpr auto kUrlSafeTable = make_table('-', '_');

std::string invalid_symbol(std::string_view what, unsigned char byte, std::size_t offset) {
  return std::string(what) + " " + std::to_string(byte) + ", offset " + std::to_string(offset) +
         ".";
}

}  // namespace

Result<SecretBytes, std::string> base64_decode(std::string_view text, Base64Alphabet alphabet) {
  const bool padded = alphabet == Base64Alphabet::kStandard;
  const auto& table = padded ? kStandardTable : kUrlSafeTable;

  // The symbols end at the first '='; in the padded form only '=' may follow it.
  std::size_t symbols = 0;
  while (symbols < text.size() && table[static_cast<unsigned char>(text[symbols])] != kInvalid) {
    ++symbols;
  }
  std::size_t end = symbols;
  if (padded) {
    while (end < text.size() && text[end] == '=') ++end;
    // A symbol after padding: the padding there is the invalid symbol.
    if (end < text.size() && end != symbols &&
        table[static_cast<unsigned char>(text[end])] != kInvalid) {
      // For "QQ=Q" the scan finds two symbols and one '=', then another symbol, so the '=' at
      // offset 2 is reported rather than the last 'Q'.
      return unexpected(invalid_symbol("Invalid symbol", '=', symbols));
    }
  }
  if (end < text.size()) {
    return unexpected(invalid_symbol("Invalid symbol", static_cast<unsigned char>(text[end]), end));
  }
  const std::size_t tail = symbols % 4;
  // One leftover symbol carries 6 bits, too few for a byte.
  if (tail == 1) return unexpected("Invalid input length: " + std::to_string(text.size()));
  if (tail != 0) {
    // The unused low bits of the last symbol must be zero.
    const std::uint8_t last = table[static_cast<unsigned char>(text[symbols - 1])];
    // Two leftover symbols hold 12 bits for one byte, leaving 4 over; three hold 18 for two bytes,
    // leaving 2. "QQ==" passes because Q is 16, while "QR==" fails because R is 17 and sets the
    // lowest bit.
    const std::uint8_t unused = tail == 2 ? 0x0f : 0x03;
    if ((last & unused) != 0) {
      return unexpected(invalid_symbol("Invalid last symbol",
                                       static_cast<unsigned char>(text[symbols - 1]), symbols - 1));
    }
  }
  // A tail of 0, 2 or 3 symbols needs 0, 2 or 1 '=' signs; the outer modulo turns the 4 of a full
  // last group into 0.
  if (padded && (end - symbols) != (4 - tail) % 4)
    return unexpected(std::string("Invalid padding"));

  SecretBytes out;
  // Upper bound: a tail adds at most two bytes to the three from each full group. The final resize
  // cuts the excess.
  out.resize(symbols / 4 * 3 + 2);
  std::uint8_t* p = out.data();
  std::uint32_t acc = 0;
  int bits = 0;
  for (std::size_t i = 0; i < symbols; ++i) {
    acc = (acc << 6) | table[static_cast<unsigned char>(text[i])];
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      *p++ = static_cast<std::uint8_t>(acc >> bits);
      // Dropping the bits already written keeps acc within 12 bits however long the text is.
      acc &= (1u << bits) - 1;
    }
  }
  out.resize(static_cast<std::size_t>(p - out.data()));
  return out;
}

SecretString base64_encode_standard(std::span<const std::uint8_t> bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  SecretString out;
  // Exact output length, so appending never outgrows the buffer: 4 bytes give (4 + 2) / 3 * 4 = 8
  // characters.
  out.reserve((bytes.size() + 2) / 3 * 4);
  char group[4];
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const std::uint32_t v = std::uint32_t{bytes[i]} << 16 | std::uint32_t{bytes[i + 1]} << 8 |
                            std::uint32_t{bytes[i + 2]};
    for (int k = 0; k < 4; ++k) group[k] = kAlphabet[(v >> (18 - 6 * k)) & 63];
    out.append(std::string_view(group, 4));
  }
  // One or two bytes remain, set in the high end of v with zeros below. The single byte 0x41 gives
  // the indices 16 and 16, hence "QQ==".
  if (const std::size_t rest = bytes.size() - i; rest != 0) {
    std::uint32_t v = std::uint32_t{bytes[i]} << 16;
    if (rest == 2) v |= std::uint32_t{bytes[i + 1]} << 8;
    group[0] = kAlphabet[(v >> 18) & 63];
    group[1] = kAlphabet[(v >> 12) & 63];
    group[2] = rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
    group[3] = '=';
    out.append(std::string_view(group, 4));
  }
  // The stack copy still holds characters of the encoded secret.
  detail::wipe(group, sizeof group);
  return out;
}

}  // namespace trelvo::auth
