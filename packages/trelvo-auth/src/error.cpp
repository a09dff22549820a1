/*
 * Builds authentication errors and renders them as codes, display text, help, addresses and debug
 * text. A factory wraps its arguments in a record and stores that in the payload variant; the
 * index of the variant then serves as the kind and as the row number in a constant table. Fixed
 * properties are read from that table, while texts that depend on the record's data come from
 * visiting the payload. A recorded failure takes the way back through from_code, which restores
 * the variants it knows by code and keeps the text of the others.
 */
#include "error.hpp"

#include <array>

#include "build_config.hpp"
#include "text/debug_format.hpp"
#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

// Selects the address that url() builds; None means the variant has no page.
enum class Page : std::uint8_t { None, Billing, Support };

// What each variant says of itself, indexed by AuthErrorKind.
struct VariantInfo {
  // Printed by debug(), alone or in front of the record's data.
  std::string_view name;
  // Returned by code(). from_code compares against literals of its own, so a code changed here
  // must be changed there too if it is listed.
  std::string_view code;
  std::string_view help;  // empty: none
  Page page;
};

// Row order must follow AuthErrorKind, because info() indexes by the numeric kind: InvalidUrl has
// the value 4 and so reads the fifth row. Two swapped rows would still compile and give both
// variants the wrong name, code and help.
constexpr std::array<VariantInfo, 21> kVariants = {{
    {"RequestError", "REQUEST_ERROR", {}, Page::None},
    {"AccessDenied", "ACCESS_DENIED", {}, Page::None},
    {"InvalidGrant", "INVALID_GRANT", {}, Page::None},
    {"InvalidClient", "INVALID_CLIENT", {}, Page::None},
    {"InvalidUrl", "INVALID_URL", {}, Page::None},
    {"UnsupportedRegion", "INVALID_REGION", "Use a supported region, e.g. `ap-southeast-2.aws`.",
     Page::None},
    {"InvalidOrn", "INVALID_ORN",
     "A workspace ORN looks like `orn:<region>:<workspace-id>`, e.g. "
     "`orn:ap-southeast-2.aws:ZVATKW3VHMFG27DY`.",
     Page::None},
    {"WorkspaceMismatch", "WORKSPACE_MISMATCH",
     "The access key or workspace ORN is scoped to a different workspace than the one "
     "requested \u2014 check which workspace the credential belongs to.",
     Page::None},
    {"InvalidWorkspaceId", "INVALID_WORKSPACE_ID", {}, Page::None},
    {"MissingWorkspaceOrn", "MISSING_WORKSPACE_ORN",
     "Most strategies need a workspace ORN \u2014 set the `OM_WORKSPACE_ORN` environment "
     "variable, or pass it explicitly, e.g. `AutoStrategyBuilder::with_workspace_orn`.",
     Page::None},
    {"NotAuthenticated", "NOT_AUTHENTICATED",
     "Log in with `daskor login`, or set `OM_CLIENT_ACCESS_KEY` for service-to-service auth.",
     Page::None},
    {"TokenExpired", "EXPIRED_TOKEN", {}, Page::None},
    {"InvalidAccessKeyError", "INVALID_ACCESS_KEY",
     "Access keys have the form `OMAK<key-id>.<secret>`.", Page::None},
    {"InvalidToken", "INVALID_TOKEN", {}, Page::None},
    {"UsageLimitExceeded", "USAGE_LIMIT_EXCEEDED",
     "The organisation has used its allowance for the current billing period. Upgrade the "
     "plan from the Ombrel dashboard, then retry.",
     Page::Billing},
    {"OrgNotProvisioned", "ORG_NOT_PROVISIONED",
     "The organisation is not set up for usage tracking. Contact Ombrel support \u2014 "
     "retrying and upgrading the plan will both fail.",
     Page::Support},
    {"ServerError", "SERVER_ERROR", {}, Page::None},
    {"AlreadyConsumed", "ALREADY_CONSUMED", {}, Page::None},
    {"InternalError", "INTERNAL_ERROR", {}, Page::None},
    {"CustomError", "CUSTOM", {}, Page::None},
    {"StoreError", "STORE_ERROR", {}, Page::None},
}};

// Ties the declared table size to the number of payload alternatives. It compares counts, not
// order, and an array with too few rows would still have the declared size, its last rows holding
// empty strings.
static_assert(std::variant_size_v<AuthError::Payload> == kVariants.size());

// The index is not range checked; it relies on kind() coming from the payload's own index and on
// the table having a row for that alternative.
const VariantInfo& info(AuthErrorKind kind) { return kVariants[static_cast<std::size_t>(kind)]; }

// Joins several lambdas into one visitor, where overload resolution picks the lambda by record
// type. The using declaration brings the inherited call operators into one scope; without it a
// call would be ambiguous between the bases.
template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
// Lets the lambda types, which cannot be spelled out, be deduced from the braced list.
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

// Reserves the full length first so that the two appends need no further allocation. The result
// owns its text, so neither view has to outlive the call.
std::string concat(std::string_view prefix, std::string_view text) {
  std::string out;
  out.reserve(prefix.size() + text.size());
  out += prefix;
  out += text;
  return out;
}

}  // namespace

AuthError AuthError::request_error(std::string cause) {
  return AuthError(errors::RequestError{std::move(cause)});
}
AuthError AuthError::access_denied() { return AuthError(errors::AccessDenied{}); }
AuthError AuthError::invalid_grant() { return AuthError(errors::InvalidGrant{}); }
AuthError AuthError::invalid_client() { return AuthError(errors::InvalidClient{}); }
// Takes a view and copies it, unlike the factories that take a string by value and move it into
// the record.
AuthError AuthError::invalid_url(std::string_view kind_text) {
  return AuthError(errors::InvalidUrl{std::string(kind_text)});
}
AuthError AuthError::unsupported_region(RegionError error) {
  return AuthError(errors::UnsupportedRegion{std::move(error)});
}
AuthError AuthError::invalid_orn(OrnError error) {
  return AuthError(errors::InvalidOrn{std::move(error)});
}
// Both parameters have the same type, so swapped arguments compile and would exchange the two
// workspaces in message(), details() and debug().
AuthError AuthError::workspace_mismatch(WorkspaceId expected_workspace,
                                        WorkspaceId token_workspace) {
  return AuthError(errors::WorkspaceMismatch{expected_workspace, token_workspace});
}
// The parameter is the smaller error value from trelvo::auth; the record of the same name in
// namespace errors wraps it.
AuthError AuthError::invalid_workspace_id(InvalidWorkspaceId error) {
  return AuthError(errors::InvalidWorkspaceId{std::move(error)});
}
AuthError AuthError::missing_workspace_orn() { return AuthError(errors::MissingWorkspaceOrn{}); }
AuthError AuthError::not_authenticated() { return AuthError(errors::NotAuthenticated{}); }
AuthError AuthError::token_expired() { return AuthError(errors::TokenExpired{}); }
AuthError AuthError::invalid_access_key(AccessKeyError error) {
  return AuthError(errors::InvalidAccessKeyError{error});
}
AuthError AuthError::invalid_token(std::string text) {
  return AuthError(errors::InvalidToken{std::move(text)});
}
AuthError AuthError::usage_limit_exceeded(std::string text) {
  return AuthError(errors::UsageLimitExceeded{std::move(text)});
}
AuthError AuthError::org_not_provisioned(std::string text) {
  return AuthError(errors::OrgNotProvisioned{std::move(text)});
}
AuthError AuthError::server_error(std::string text) {
  return AuthError(errors::ServerError{std::move(text)});
}
AuthError AuthError::already_consumed() { return AuthError(errors::AlreadyConsumed{}); }
AuthError AuthError::internal_error(std::string text) {
  return AuthError(errors::InternalError{std::move(text)});
}
AuthError AuthError::custom_error(std::string text) {
  return AuthError(errors::CustomError{std::move(text)});
}
AuthError AuthError::store_error(TokenStoreError error) {
  return AuthError(errors::StoreError{std::move(error)});
}

// A code not listed here becomes CustomError with the message kept as it is. For example, a
// ServerError holding "x" is recorded as SERVER_ERROR with "Server error: x"; rebuilt, it still
// displays "Server error: x", where a new ServerError would repeat the prefix. Its code() is then
// CUSTOM, so callers that need the original code must keep it themselves.
AuthError AuthError::from_code(std::string_view code, std::string_view message) {
  // The message is ignored for the variants that hold no data, since message() gives them a fixed
  // text.
  if (code == "EXPIRED_TOKEN") return token_expired();
  if (code == "ACCESS_DENIED") return access_denied();
  if (code == "INVALID_GRANT") return invalid_grant();
  if (code == "INVALID_CLIENT") return invalid_client();
  if (code == "ALREADY_CONSUMED") return already_consumed();
  if (code == "NOT_AUTHENTICATED") return not_authenticated();
  if (code == "MISSING_WORKSPACE_ORN") return missing_workspace_orn();
  // The two billing variants display their text without a prefix, so the recorded message can be
  // stored directly. A blank one is replaced, or the user would see an empty error.
  if (code == "USAGE_LIMIT_EXCEEDED") {
    return usage_limit_exceeded(billing_message_or_default(message, kUsageLimitDefaultMessage));
  }
  if (code == "ORG_NOT_PROVISIONED") {
    return org_not_provisioned(
        billing_message_or_default(message, kOrgNotProvisionedDefaultMessage));
  }
  return custom_error(std::string(message));
}

// The view points into a string literal in the table, so it remains valid after the error is
// destroyed.
std::string_view AuthError::code() const noexcept { return info(kind()).code; }

// An empty table entry means no help. As with code(), the text does not depend on the error's
// lifetime.
std::optional<std::string_view> AuthError::help() const noexcept {
  const std::string_view help = info(kind()).help;
  if (help.empty()) return std::nullopt;
  return help;
}

// The hosts come from the build configuration and the paths are fixed here. In the table,
// UsageLimitExceeded has the billing page and OrgNotProvisioned the support page.
std::optional<std::string> AuthError::url() const {
  switch (info(kind()).page) {
    case Page::Billing:
      return concat("https://", build::kDashboardHost) + "/billing";
    case Page::Support:
      return concat("https://", build::kSupportHost) + "/support";
    // Listed instead of using a default label, so that a compiler which checks enum switches can
    // point out a new Page value.
    case Page::None:
      break;
  }
  return std::nullopt;
}

// This visitor has no catch-all, so a new alternative does not compile until it is given a text
// here. Usage limit, provisioning and custom errors return their text without a prefix, which
// from_code relies on when it rebuilds them.
std::string AuthError::message() const {
  return std::visit(
      Overloaded{
          [](const errors::RequestError& e) {
            return concat("Request to the auth server failed: ", e.cause);
          },
          [](const errors::AccessDenied&) { return std::string("Authorization was denied"); },
          [](const errors::InvalidGrant&) { return std::string("Invalid grant"); },
          [](const errors::InvalidClient&) { return std::string("Invalid client"); },
          [](const errors::InvalidUrl& e) { return concat("Invalid URL: ", e.kind); },
          [](const errors::UnsupportedRegion& e) {
            return concat("Unsupported region: ", e.error.message());
          },
          [](const errors::InvalidOrn& e) {
            return concat("Invalid workspace ORN: ", e.error.message());
          },
          [](const errors::WorkspaceMismatch& e) {
            // Names the token's workspace first and the configured one second, the reverse of the
            // field order. With token workspace A and expected workspace B it reads "token issued
            // for A, but strategy is configured for B".
            return concat("Workspace mismatch: token issued for ", e.token_workspace.view()) +
                   ", but strategy is configured for " + std::string(e.expected_workspace.view());
          },
          [](const errors::InvalidWorkspaceId& e) {
            return concat("Invalid workspace ID: ", e.error.message());
          },
          [](const errors::MissingWorkspaceOrn&) {
            return std::string(
                "Workspace ORN is required when using an access key \u2014 set "
                "OM_WORKSPACE_ORN or call AutoStrategyBuilder::with_workspace_orn");
          },
          [](const errors::NotAuthenticated&) { return std::string("Not authenticated"); },
          [](const errors::TokenExpired&) { return std::string("Token expired"); },
          [](const errors::InvalidAccessKeyError& e) {
            return concat("Invalid access key: ", e.error.message());
          },
          [](const errors::InvalidToken& e) { return concat("Invalid token: ", e.text); },
          [](const errors::UsageLimitExceeded& e) { return e.text; },
          [](const errors::OrgNotProvisioned& e) { return e.text; },
          [](const errors::ServerError& e) { return concat("Server error: ", e.text); },
          [](const errors::AlreadyConsumed&) { return std::string("Handle already consumed"); },
          [](const errors::InternalError& e) { return concat("Internal error: ", e.text); },
          [](const errors::CustomError& e) { return e.text; },
          [](const errors::StoreError& e) {
            return concat("Token store error: ", e.error.message());
          },
      },
      payload_);
}

// The entries hold their own strings, so they can outlive the error.
std::vector<ErrorDetail> AuthError::details() const {
  const auto* mismatch = get_if<errors::WorkspaceMismatch>();
  if (mismatch == nullptr) return {};
  // Sorted by key: "actual" before "expected".
  return {{"actual", mismatch->token_workspace.to_string()},
          {"expected", mismatch->expected_workspace.to_string()}};
}

// Gives one of three shapes: TokenExpired for a record without data, ServerError("x") for a single
// value, and a braced form with named fields for WorkspaceMismatch.
std::string AuthError::debug() const {
  const std::string_view name = info(kind()).name;
  // Captures the name by reference, which is enough because the helper is used only during this
  // call.
  const auto wrap = [&](std::string_view inner) {
    std::string out(name);
    out += '(';
    out += inner;
    out += ')';
    return out;
  };
  // The generic lambda at the end takes the records that no other lambda names. A new variant with
  // data would fall into it and print just its name, without a compile error, so it needs a lambda
  // of its own here.
  return std::visit(
      Overloaded{
          [&](const errors::RequestError& e) { return wrap(debug_quoted(e.cause)); },
          [&](const errors::InvalidUrl& e) { return wrap(debug_quoted(e.kind)); },
          [&](const errors::UnsupportedRegion& e) { return wrap(e.error.debug()); },
          [&](const errors::InvalidOrn& e) { return wrap(e.error.debug()); },
          [&](const errors::WorkspaceMismatch& e) {
            return std::string(name) + " { expected_workspace: " + e.expected_workspace.debug() +
                   ", token_workspace: " + e.token_workspace.debug() + " }";
          },
          [&](const errors::InvalidWorkspaceId& e) { return wrap(e.error.debug()); },
          [&](const errors::InvalidAccessKeyError& e) { return wrap(e.error.debug()); },
          [&](const errors::InvalidToken& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::UsageLimitExceeded& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::OrgNotProvisioned& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::ServerError& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::InternalError& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::CustomError& e) { return wrap(debug_quoted(e.text)); },
          [&](const errors::StoreError& e) { return wrap(e.error.debug()); },
          [&](const auto&) { return std::string(name); },
      },
      payload_);
}

// Trimming decides only which text is used; the chosen message is returned with its outer white
// space. " hi " comes back unchanged, while a message of spaces and tabs gives the default.
std::string billing_message_or_default(std::string_view message, std::string_view default_text) {
  if (trim_unicode_white_space(message).empty()) return std::string(default_text);
  return std::string(message);
}

}  // namespace trelvo::auth
