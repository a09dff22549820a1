// The application/x-www-form-urlencoded serializer of the URL Standard, writing into secret
// buffers: form bodies carry access keys, device codes and refresh tokens.
//
// Pure functions; safe to call from any thread.
#pragma once

#include <span>
#include <string_view>
#include <utility>

#include "secret.hpp"

namespace trelvo::auth {

// One (name, value) pair of a form, both UTF-8.
using FormField = std::pair<std::string_view, std::string_view>;

// Appends text encoded as a form name or value: ASCII letters, digits and "*-._" unchanged,
// space as '+', every other byte as %XX with upper-case hex digits. Reserves the whole encoded
// length first, so out never reallocates while the text is written.
void append_form_urlencoded(SecretBytes& out, std::string_view text);

// Encodes the fields in order as "name=value" joined by '&' ("grant_type=x&code=y").
SecretBytes encode_form(std::span<const FormField> fields);

}  // namespace trelvo::auth
