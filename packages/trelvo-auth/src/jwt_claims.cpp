#include "jwt_claims.hpp"

#include <algorithm>
#include <optional>

#include "json/json_record.hpp"
#include "text/base64.hpp"
#include "text/debug_format.hpp"

namespace trelvo::auth {

namespace {

constexpr std::string_view kWorkspacePrefix = "ws";

// The claims as read, before the workspace is known to be there.
struct ClaimFields {
  std::optional<WorkspaceId> workspace;
  std::string iss;
  std::string sub;
  ServiceUrls services;
};

// Field order is the reading order: missing fields and the array form follow it.
constexpr auto kClaimFields = json_record<ClaimFields>(
    "struct ClientClaims", "struct ClientClaims with 4 elements",
    json_required("workspace", &ClaimFields::workspace, parse_workspace_claim),
    json_required("iss", &ClaimFields::iss), json_required("sub", &ClaimFields::sub),
    json_defaulted("services", &ClaimFields::services, read_services_claim));

}  // namespace

std::string_view service_kind_key(ServiceKind kind) noexcept {
  return kind == ServiceKind::Morikeep ? "morikeep" : "secrets";
}

Result<WorkspaceId, JsonError> parse_workspace_claim(JsonReader& reader) {
  std::string claim;
  if (auto r = reader.read_string(claim); !r) return unexpected(std::move(r).error());
  auto fail = [&](std::string message) {
    return unexpected(reader.here(JsonError::custom(std::move(message))));
  };
  std::string_view id = claim;
  switch (std::count(claim.begin(), claim.end(), ':')) {
    case 0:
      break;
    case 1: {
      const std::size_t colon = claim.find(':');
      const std::string_view prefix = std::string_view(claim).substr(0, colon);
      if (prefix != kWorkspacePrefix) {
        return fail("Invalid workspace ID prefix: " + std::string(prefix));
      }
      id = std::string_view(claim).substr(colon + 1);
      break;
    }
    default:
      return fail(InvalidWorkspaceId{claim}.message());
  }
  auto workspace = WorkspaceId::parse(id);
  if (!workspace) return fail(workspace.error().message());
  return *workspace;
}

Result<ServiceUrls, JsonError> read_services_claim(JsonReader& reader) {
  if (auto r = reader.begin_object("a map"); !r) return unexpected(std::move(r).error());
  // Keyed by the key text, so the unknown key named is the byte-wise smallest.
  std::map<std::string, Url, std::less<>> by_key;
  std::string key;
  std::string value;
  for (bool first = true;; first = false) {
    auto more = reader.next_member(first, key);
    if (!more) return unexpected(std::move(more).error());
    if (!*more) break;
    if (auto r = reader.read_string(value, "a string representing an URL"); !r) {
      return unexpected(std::move(r).error());
    }
    auto url = Url::parse(value);
    if (!url) {
      std::string message(url_error_text(url.error()));
      message += ": ";
      message += debug_quoted(value);
      return unexpected(reader.here(JsonError::custom(std::move(message))));
    }
    by_key.insert_or_assign(key, std::move(*url));
  }
  ServiceUrls services;
  for (auto& [name, url] : by_key) {
    if (name == service_kind_key(ServiceKind::Morikeep)) {
      services.insert_or_assign(ServiceKind::Morikeep, std::move(url));
    } else if (name == service_kind_key(ServiceKind::Secrets)) {
      services.insert_or_assign(ServiceKind::Secrets, std::move(url));
    } else {
      return unexpected(reader.here(JsonError::unknown_variant(name, "`morikeep` or `secrets`")));
    }
  }
  return services;
}

Result<ClientClaims> decode_jwt_claims(std::string_view token) {
  const std::size_t first_dot = token.find('.');
  const std::size_t second_dot =
      first_dot == std::string_view::npos ? first_dot : token.find('.', first_dot + 1);
  if (second_dot == std::string_view::npos ||
      token.find('.', second_dot + 1) != std::string_view::npos) {
    return unexpected(AuthError::invalid_token("JWT must have three segments"));
  }
  const std::string_view payload = token.substr(first_dot + 1, second_dot - first_dot - 1);
  auto json = base64_decode(payload, Base64Alphabet::kUrlSafeNoPad);
  if (!json) return unexpected(AuthError::invalid_token("base64 decode failed: " + json.error()));
  auto fields = kClaimFields.read(json->bytes());
  if (!fields) {
    return unexpected(
        AuthError::invalid_token("failed to decode JWT claims: " + fields.error().to_string()));
  }
  return ClientClaims{std::move(fields->iss), std::move(fields->sub), *fields->workspace,
                      std::move(fields->services)};
}

}  // namespace trelvo::auth
