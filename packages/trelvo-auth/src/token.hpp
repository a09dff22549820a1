// Token: the session token record that every refresher produces, the auto-refresh engine
// caches, and the profile store and the JavaScript token store keep as JSON text.
//
// A plain record with bare fields. The access and refresh tokens are secrets: they live in
// wiped buffers, so a Token is move-only and copies are made explicitly with clone(). The
// JSON form (auth.json, pretty; the JavaScript store, compact) has the fields in declaration
// order and leaves absent optional fields out. A Token belongs to one task at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_error.hpp"
#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth {

struct Token {
  SecretString access_token;                  // the JWT
  std::optional<SecretString> refresh_token;  // device sessions only
  std::string token_type;                     // "Bearer", or what the token service answered
  std::uint64_t expires_at = 0;          // Unix seconds; valid while the current time is below it
  std::optional<std::string> region;     // device sessions: the written form, "eu-west-1.aws"
  std::optional<std::string> client_id;  // device sessions: the OAuth client identifier
  std::optional<std::string> device_instance_id;  // device sessions: sent with the refresh grant

  // token_type "Bearer" and no optional fields: what api/authorise answers become.
  static Token bearer(SecretString access_token, std::uint64_t expires_at);

  // Reads the JSON form: an object, or an array of the values in field order (the first,
  // third and fourth required). Expecting texts "struct Token" and "struct Token with 7
  // elements".
  static Result<Token, JsonError> from_json(std::string_view text);

  // "{", one `  "key": value` line per present field joined by ",", "}"; no final line feed.
  SecretString to_pretty_json() const;
  // The same fields without any white space.
  SecretString to_json() const;

  // Puts a refresh token back after a failed refresh; the one held before is wiped.
  void restore_refresh_token(SecretString refresh_token);

  Token clone() const;

  friend bool operator==(const Token&, const Token&) = default;
};

}  // namespace trelvo::auth
