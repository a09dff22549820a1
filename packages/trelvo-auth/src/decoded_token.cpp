#include "decoded_token.hpp"

#include <utility>

namespace trelvo::auth {

namespace {

std::variant<DecodedClaims, std::string> decode_claims(std::string_view token) {
  auto claims = decode_jwt_claims(token);
  if (!claims) {
    const auto* invalid = claims.error().get_if<errors::InvalidToken>();
    return invalid ? invalid->text : claims.error().message();
  }
  auto iss = Url::parse(claims->iss);
  if (!iss) return "iss claim is not a valid URL: " + std::string(url_error_text(iss.error()));
  return DecodedClaims{std::move(*iss), std::move(claims->sub), claims->workspace,
                       std::move(claims->services)};
}

}  // namespace

DecodedToken DecodedToken::decode(SecretString token) {
  auto claims = std::make_shared<const Claims>(decode_claims(token.reveal()));
  return DecodedToken{std::move(token), std::move(claims)};
}

Result<DecodedToken> DecodedToken::check_workspace(const WorkspaceId& expected) && {
  // Moved out so the text is released, and so wiped, when a failure returns.
  SecretString text = std::move(token);
  if (const std::string* failure = claims_failure()) {
    return unexpected(AuthError::invalid_token(*failure));
  }
  const DecodedClaims& decoded = std::get<DecodedClaims>(*claims);
  if (decoded.workspace != expected) {
    return unexpected(AuthError::workspace_mismatch(expected, decoded.workspace));
  }
  return DecodedToken{std::move(text), std::move(claims)};
}

Result<WorkspaceId> workspace_from_jwt(std::string_view token) {
  auto claims = decode_jwt_claims(token);
  if (!claims) return unexpected(std::move(claims).error());
  return claims->workspace;
}

}  // namespace trelvo::auth
