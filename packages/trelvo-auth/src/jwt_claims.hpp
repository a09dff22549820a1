// ClientClaims: what the library reads out of an access token (a JWT issued by the token
// service): issuer, subject, workspace and service endpoints.
//
// The signature and the header are never examined; the payload is only decoded to learn which
// workspace a token belongs to, which token service issued it and where the key management
// service lives. Other claims (expiry, audience, ...) are skipped. Pure functions on text;
// any thread.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "error.hpp"
#include "identifiers.hpp"
#include "json/json_reader.hpp"
#include "result.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// The keys of the services claim. Maps keyed by it iterate in declaration order.
enum class ServiceKind : std::uint8_t {
  Morikeep,  // "morikeep": the key management service
  Secrets,   // "secrets"
};

// The JSON key, "morikeep" or "secrets".
std::string_view service_kind_key(ServiceKind kind) noexcept;

using ServiceUrls = std::map<ServiceKind, Url>;

struct ClientClaims {
  std::string iss;  // the token service that issued the token, as written
  std::string sub;  // the principal the token was issued to
  WorkspaceId workspace;
  ServiceUrls services;  // empty when the claim is absent
};

// Decodes the payload of a JWT: exactly three "."-separated segments (empty ones count), the
// middle one URL-safe base64 without padding holding the claims JSON. Every failure is
// InvalidToken with "JWT must have three segments", "base64 decode failed: {decoder text}" or
// "failed to decode JWT claims: {reader message with position}".
Result<ClientClaims> decode_jwt_claims(std::string_view token);

// Value reader of the workspace claim: a JSON string that is a WorkspaceId, or "ws:" and a
// WorkspaceId. Fails with "Invalid workspace ID prefix: {first part}" for another prefix and
// "Invalid workspace ID: {text}" otherwise.
Result<WorkspaceId, JsonError> parse_workspace_claim(JsonReader& reader);

// Value reader of the services claim: a JSON object (expects "a map") of absolute URLs
// (expects "a string representing an URL"). Every value is parsed in document order first, so
// a bad URL ("{url error}: {quoted value}") is reported before an unknown key; a key given
// twice keeps its last value; then the smallest key other than "morikeep" and "secrets" fails
// as an unknown variant.
Result<ServiceUrls, JsonError> read_services_claim(JsonReader& reader);

}  // namespace trelvo::auth
