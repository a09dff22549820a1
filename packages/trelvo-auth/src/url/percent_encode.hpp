// Percent-encoding for URLs: the encode sets of the URL Standard and the decoder.
//
// Pure functions over bytes; UTF-8 text is encoded byte by byte, which gives the same result
// as encoding each code point's UTF-8 sequence. Safe to call from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace trelvo::auth::detail {

// The encode sets, each a superset of the one before it (special query and query aside).
enum class PercentEncodeSet : std::uint8_t {
  kC0Control,       // C0 controls and every byte above 0x7E
  kFragment,        // C0 control set plus space " < > `
  kQuery,           // C0 control set plus space " # < >
  kSpecialQuery,    // query set plus '
  kPath,            // query set plus ? ^ ` { }
  kUserinfo,        // path set plus / : ; = @ [ \ ] |
  kComponent,       // userinfo set plus $ % & + ,
  kFormUrlencoded,  // component set plus ! ' ( ) ~
};

// True when byte b must be written as %XX under set.
bool in_encode_set(std::uint8_t b, PercentEncodeSet set) noexcept;

// The value of an ASCII hex digit (either case), or -1.
int hex_value(char c) noexcept;

// Appends "%XX" (upper-case hex digits) for b.
void append_percent_byte(std::string& out, std::uint8_t b);

// Appends text to out, writing each byte of set as %XX.
void append_percent_encoded(std::string& out, std::string_view text, PercentEncodeSet set);

// Replaces each "%XX" with its byte; a '%' not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

}  // namespace trelvo::auth::detail
