// DecodedToken: an access token together with the outcome of decoding its claims.
//
// What every strategy's get_token yields and what the add-on turns into the JavaScript token
// object. Decoding never fails: a token whose claims cannot be read keeps the failure text,
// and check_workspace (or the caller) decides what that means. The token text is a secret;
// a DecodedToken is move-only and belongs to one task at a time. The decoded claims are
// immutable and shared by every copy made of one token with share(), so a cached token is
// decoded once, not on every call.
#pragma once

#include <memory>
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
  using Claims = std::variant<DecodedClaims, std::string>;

  SecretString token;
  // The claims, or the text of the decoding failure (without "Invalid token: "). Never null.
  std::shared_ptr<const Claims> claims;

  // Decodes the claims of `token` and takes ownership of it. A claims failure is kept as the
  // InvalidToken text; an issuer that is not an absolute URL as "iss claim is not a valid URL:
  // {url error}".
  static DecodedToken decode(SecretString token);

  // The same token for another holder: the text copied, the decoded claims shared.
  DecodedToken share() const { return DecodedToken{token.clone(), claims}; }

  // True when check_workspace(expected) lets the token through.
  bool names_workspace(const WorkspaceId& expected) const noexcept {
    const DecodedClaims* decoded = decoded_claims();
    return decoded != nullptr && decoded->workspace == expected;
  }

  // The token itself when its claims name `expected`; InvalidToken with the failure text, or
  // WorkspaceMismatch, otherwise. On failure the token text is wiped.
  Result<DecodedToken> check_workspace(const WorkspaceId& expected) &&;

  const DecodedClaims* decoded_claims() const noexcept {
    return std::get_if<DecodedClaims>(claims.get());
  }
  const std::string* claims_failure() const noexcept {
    return std::get_if<std::string>(claims.get());
  }
};

// The workspace claim of a JWT, without checking anything else (the issuer need not be a URL).
Result<WorkspaceId> workspace_from_jwt(std::string_view token);

}  // namespace trelvo::auth
