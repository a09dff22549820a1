// DecodedToken: an access token together with the outcome of decoding its claims.
//
// What every strategy's get_token yields and what the add-on turns into the JavaScript token
// object. Decoding never fails: a token whose claims cannot be read keeps the failure text,
// and check_workspace (or the caller) decides what that means. The token text is a secret;
// a DecodedToken is move-only and belongs to one task at a time.
#pragma once

#include <string>
#include <string_view>
#include <variant>

#include "error.hpp"
#include "identifiers.hpp"
#include "jwt_claims.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// ClientClaims with the issuer parsed as a URL.
struct DecodedClaims {
  Url iss;
  std::string sub;
  WorkspaceId workspace;
  ServiceUrls services;
};

struct DecodedToken {
  SecretString token;
  // The claims, or the text of the decoding failure (without "Invalid token: ").
  std::variant<DecodedClaims, std::string> claims;

  // Decodes the claims of `token` and takes ownership of it. A claims failure is kept as the
  // InvalidToken text; an issuer that is not an absolute URL as "iss claim is not a valid URL:
  // {url error}".
  static DecodedToken decode(SecretString token);

  // The token itself when its claims name `expected`; InvalidToken with the failure text, or
  // WorkspaceMismatch, otherwise. On failure the token text is wiped.
  Result<DecodedToken> check_workspace(const WorkspaceId& expected) &&;

  const DecodedClaims* decoded_claims() const noexcept {
    return std::get_if<DecodedClaims>(&claims);
  }
  const std::string* claims_failure() const noexcept { return std::get_if<std::string>(&claims); }
};

// The workspace claim of a JWT, without checking anything else (the issuer need not be a URL).
Result<WorkspaceId> workspace_from_jwt(std::string_view token);

}  // namespace trelvo::auth
