// AuthError: the error enumeration that callers of the library see.
//
// Every strategy, flow and library operation the add-on calls yields its result or one
// AuthError. Each of the 21 variants holds a record of its own (namespace errors, named like
// the variant) and has a fixed code, a display message and, for some, a help text, a page
// address and detail entries. Variants that wrap a smaller error value show its message
// nested in their own. An AuthError owns its payload and is moved, not shared; a failure that
// must be handed out again is kept as code plus message and rebuilt with from_code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "identifiers.hpp"
#include "profile/token_store_error.hpp"
#include "result.hpp"

namespace trelvo::auth {

// The variants, in declaration order.
enum class AuthErrorKind : std::uint8_t {
  RequestError,
  AccessDenied,
  InvalidGrant,
  InvalidClient,
  InvalidUrl,
  UnsupportedRegion,
  InvalidOrn,
  WorkspaceMismatch,
  InvalidWorkspaceId,
  MissingWorkspaceOrn,
  NotAuthenticated,
  TokenExpired,
  InvalidAccessKeyError,
  InvalidToken,
  UsageLimitExceeded,
  OrgNotProvisioned,
  ServerError,
  AlreadyConsumed,
  InternalError,
  CustomError,
  StoreError,
};

inline constexpr std::string_view kUsageLimitDefaultMessage =
    "Workspace has exceeded its usage limit and cannot issue an access token";
inline constexpr std::string_view kOrgNotProvisionedDefaultMessage =
    "Organisation is not provisioned in the usage system and cannot issue an access token";

namespace errors {
// A failure of the HTTP transport or an unreadable answer; holds the boxed error's display.
struct RequestError {
  std::string cause;
};
struct AccessDenied {};
struct InvalidGrant {};
struct InvalidClient {};
// Holds the URL parser's text for the failure kind ("empty host", ...).
struct InvalidUrl {
  std::string kind;
};
struct UnsupportedRegion {
  RegionError error;
};
struct InvalidOrn {
  OrnError error;
};
struct WorkspaceMismatch {
  WorkspaceId expected_workspace;
  WorkspaceId token_workspace;
};
struct InvalidWorkspaceId {
  trelvo::auth::InvalidWorkspaceId error;
};
struct MissingWorkspaceOrn {};
struct NotAuthenticated {};
struct TokenExpired {};
struct InvalidAccessKeyError {
  AccessKeyError error;
};
struct InvalidToken {
  std::string text;
};
struct UsageLimitExceeded {
  std::string text;
};
struct OrgNotProvisioned {
  std::string text;
};
struct ServerError {
  std::string text;
};
struct AlreadyConsumed {};
struct InternalError {
  std::string text;
};
struct CustomError {
  std::string text;
};
struct StoreError {
  TokenStoreError error;
};
}  // namespace errors

// One detail entry: the key and its value as a JSON string value (unquoted text).
struct ErrorDetail {
  std::string key;
  std::string value;
};

class AuthError {
 public:
  // Alternatives in the order of AuthErrorKind.
  using Payload =
      std::variant<errors::RequestError, errors::AccessDenied, errors::InvalidGrant,
                   errors::InvalidClient, errors::InvalidUrl, errors::UnsupportedRegion,
                   errors::InvalidOrn, errors::WorkspaceMismatch, errors::InvalidWorkspaceId,
                   errors::MissingWorkspaceOrn, errors::NotAuthenticated, errors::TokenExpired,
                   errors::InvalidAccessKeyError, errors::InvalidToken, errors::UsageLimitExceeded,
                   errors::OrgNotProvisioned, errors::ServerError, errors::AlreadyConsumed,
                   errors::InternalError, errors::CustomError, errors::StoreError>;

  // Factories, one per variant; wrapping a smaller error value is a factory too.
  static AuthError request_error(std::string cause);
  static AuthError access_denied();
  static AuthError invalid_grant();
  static AuthError invalid_client();
  static AuthError invalid_url(std::string_view kind_text);
  static AuthError unsupported_region(RegionError error);
  static AuthError invalid_orn(OrnError error);
  static AuthError workspace_mismatch(WorkspaceId expected_workspace, WorkspaceId token_workspace);
  static AuthError invalid_workspace_id(InvalidWorkspaceId error);
  static AuthError missing_workspace_orn();
  static AuthError not_authenticated();
  static AuthError token_expired();
  static AuthError invalid_access_key(AccessKeyError error);
  static AuthError invalid_token(std::string text);
  static AuthError usage_limit_exceeded(std::string text);
  static AuthError org_not_provisioned(std::string text);
  static AuthError server_error(std::string text);
  static AuthError already_consumed();
  static AuthError internal_error(std::string text);
  static AuthError custom_error(std::string text);
  static AuthError store_error(TokenStoreError error);

  // Rebuilds a recorded failure from its code and display message; never fails.
  static AuthError from_code(std::string_view code, std::string_view message);

  AuthErrorKind kind() const noexcept { return static_cast<AuthErrorKind>(payload_.index()); }
  const Payload& payload() const noexcept { return payload_; }
  template <class Record>
  const Record* get_if() const noexcept {
    return std::get_if<Record>(&payload_);
  }

  std::string_view code() const noexcept;
  std::string message() const;
  std::optional<std::string_view> help() const noexcept;
  std::optional<std::string> url() const;
  // Ordered by key; empty for every variant but WorkspaceMismatch.
  std::vector<ErrorDetail> details() const;
  std::string debug() const;

 private:
  explicit AuthError(Payload payload) : payload_(std::move(payload)) {}
  Payload payload_;
};

// The message itself when something other than Unicode white space is left after trimming it,
// else the default text.
std::string billing_message_or_default(std::string_view message, std::string_view default_text);

}  // namespace trelvo::auth
