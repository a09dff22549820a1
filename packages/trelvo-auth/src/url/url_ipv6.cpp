// IPv6 addresses inside URL hosts: the parser accepts "::" compression and a trailing
// dotted-decimal IPv4 part; the serialiser writes lower-case hex with the longest zero run
// compressed.
#include <optional>
#include <utility>

#include "url/percent_encode.hpp"
#include "url/url_host.hpp"

namespace trelvo::auth::detail {
namespace {

bool is_digit(char c) noexcept { return c >= '0' && c <= '9'; }

}  // namespace

Result<Ipv6Address, UrlError> parse_ipv6(std::string_view input) {
  const auto fail = [] { return unexpected(UrlError::kInvalidIpv6Address); };
  Ipv6Address address{};
  std::size_t piece = 0;
  std::optional<std::size_t> compress;
  std::size_t p = 0;
  // Reading past the end gives '\0', which no branch accepts as part of an address; at_end tells
  // the real end from a NUL byte in the input.
  const auto at = [&](std::size_t i) { return i < input.size() ? input[i] : '\0'; };
  const auto at_end = [&] { return p >= input.size(); };

  if (at(p) == ':') {
    if (at(p + 1) != ':') return fail();
    p += 2;
    // compress records the index just after the gap. Advancing piece as well makes "::" stand for
    // at least one zero piece.
    compress = ++piece;
  }
  while (!at_end()) {
    if (piece == 8) return fail();
    if (at(p) == ':') {
      // A second "::" would leave the length of each gap undecided.
      if (compress) return fail();
      ++p;
      compress = ++piece;
      continue;
    }
    unsigned value = 0;
    std::size_t length = 0;
    // A fifth hex digit is left unread and fails below, since only ':' or '.' may follow a piece.
    while (length < 4 && !at_end() && hex_value(at(p)) >= 0) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (!at_end() && at(p) == '.') {
      // The last 32 bits written as an IPv4 address.
      if (length == 0) return fail();
      // The digits were read as hex, so step back and read them again as decimal.
      p -= length;
      // The IPv4 part fills two pieces, so it can start at piece 6 at the latest.
      if (piece > 6) return fail();
      int numbers_seen = 0;
      while (!at_end()) {
        std::optional<unsigned> ipv4_piece;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) {
            ++p;
          } else {
            return fail();
          }
        }
        if (at_end() || !is_digit(at(p))) return fail();
        while (!at_end() && is_digit(at(p))) {
          const unsigned number = static_cast<unsigned>(at(p) - '0');
          if (!ipv4_piece) {
            ipv4_piece = number;
          } else if (*ipv4_piece == 0) {
            // A leading zero is refused: "0" passes but "01" does not.
            return fail();
          } else {
            *ipv4_piece = *ipv4_piece * 10 + number;
          }
          if (*ipv4_piece > 255) return fail();
          ++p;
        }
        // Two decimal numbers share a piece: 192 then 168 give 192 * 256 + 168 = 0xC0A8.
        address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + *ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece;
      }
      if (numbers_seen != 4) return fail();
      break;
    }
    if (!at_end() && at(p) == ':') {
      ++p;
      // A single ':' may not end the address. In "1::" the second ':' is still unread here, and
      // the next round takes it as the gap.
      if (at_end()) return fail();
    } else if (!at_end()) {
      return fail();
    }
    address[piece] = static_cast<std::uint16_t>(value);
    ++piece;
  }
  if (compress) {
    // Moves the pieces after the gap to the end, last one first. For "::1", compress is 1 and
    // piece is 2, so one swap exchanges address[1] with address[7] and leaves zeros between.
    std::size_t swaps = piece - *compress;
    piece = 7;
    while (piece != 0 && swaps > 0) {
      std::swap(address[piece], address[*compress + swaps - 1]);
      --piece;
      --swaps;
    }
  } else if (piece != 8) {
    return fail();
  }
  return address;
}

std::string serialise_ipv6(const Ipv6Address& address) {
  // The first longest run of at least two zero pieces.
  std::optional<std::size_t> compress;
  // Starting at 1 with a strict comparison leaves a lone zero piece uncompressed and keeps the
  // earliest of equal runs.
  std::size_t best = 1;
  for (std::size_t i = 0; i < 8;) {
    if (address[i] != 0) {
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < 8 && address[j] == 0) ++j;
    if (j - i > best) {
      best = j - i;
      compress = i;
    }
    i = j;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "[";
  bool ignore_zero = false;
  for (std::size_t i = 0; i < 8; ++i) {
    if (ignore_zero && address[i] == 0) continue;
    ignore_zero = false;
    if (compress == i) {
      // After a non-zero piece its ':' is already written, so one more completes "::". At index 0
      // both are needed.
      out += i == 0 ? "::" : ":";
      ignore_zero = true;
      continue;
    }
    bool started = false;
    for (int shift = 12; shift >= 0; shift -= 4) {
      const unsigned digit = (address[i] >> shift) & 0xF;
      // The lowest digit is written even when zero, so a zero piece outside the compressed run
      // prints as "0".
      if (digit != 0 || started || shift == 0) {
        out.push_back(kHex[digit]);
        started = true;
      }
    }
    if (i != 7) out.push_back(':');
  }
  out.push_back(']');
  return out;
}

}  // namespace trelvo::auth::detail
