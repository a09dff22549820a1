// The checks a request passes before anything is sent: method and header names are HTTP
// tokens, header values hold no control byte. Pure functions on bytes.
#pragma once

#include <string_view>

namespace trelvo::auth::detail {

// A non-empty run of token characters: letters, digits and !#$%&'*+-.^_`|~.
bool is_http_token(std::string_view text) noexcept;

// HTAB, 0x20-0x7E and 0x80-0xFF only; CR, LF, the other controls and DEL are refused, so a
// value can never split a request.
bool is_valid_header_value(std::string_view value) noexcept;

// ASCII case-insensitive comparison, for header names.
bool equals_ignore_case(std::string_view a, std::string_view b) noexcept;

}  // namespace trelvo::auth::detail
