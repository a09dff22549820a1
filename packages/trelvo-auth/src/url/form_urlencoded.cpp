#include "url/form_urlencoded.hpp"

#include <cstdint>

#include "url/percent_encode.hpp"

namespace trelvo::auth {
namespace {

using detail::PercentEncodeSet;

constexpr char kHexDigits[] = "0123456789ABCDEF";

std::size_t encoded_length(std::string_view text) noexcept {
  std::size_t n = 0;
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    n += (b != ' ' && detail::in_encode_set(b, PercentEncodeSet::kFormUrlencoded)) ? 3 : 1;
  }
  return n;
}

// Writes without growing: the caller has reserved encoded_length(text) more bytes.
void write_encoded(SecretBytes& out, std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<std::uint8_t>(c);
    if (b == ' ') {
      out.push_back('+');
    } else if (detail::in_encode_set(b, PercentEncodeSet::kFormUrlencoded)) {
      out.push_back('%');
      out.push_back(static_cast<std::uint8_t>(kHexDigits[b >> 4]));
      out.push_back(static_cast<std::uint8_t>(kHexDigits[b & 0x0F]));
    } else {
      out.push_back(b);
    }
  }
}

}  // namespace

void append_form_urlencoded(SecretBytes& out, std::string_view text) {
  out.reserve(out.size() + encoded_length(text));
  write_encoded(out, text);
}

SecretBytes encode_form(std::span<const FormField> fields) {
  // Every field but the first is preceded by '&'.
  std::size_t total = fields.empty() ? 0 : fields.size() - 1;
  for (const auto& [name, value] : fields) {
    total += encoded_length(name) + 1 + encoded_length(value);
  }
  SecretBytes out;
  out.reserve(total);
  bool first = true;
  for (const auto& [name, value] : fields) {
    if (!first) out.push_back('&');
    first = false;
    write_encoded(out, name);
    out.push_back('=');
    write_encoded(out, value);
  }
  return out;
}

}  // namespace trelvo::auth
