// The JSON answers of the token service and the key management service, and this device's
// identity record (device.json).
//
// Each record is a plain structure whose fields stand in the order of its JSON array form.
// from_json reads a whole body, an object or an array of the values in field order, with the
// strict record reader and returns the record or the reader's error (an answer's bytes are
// passed as SecretBytes::as_text()); it never judges HTTP statuses. Secret fields live in
// wiped buffers, so records holding them are move-only. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_error.hpp"
#include "json/json_reader.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "text/uuid.hpp"

namespace trelvo::auth {

// The answer of api/authorise: {"accessToken", "expiry"}.
struct AuthoriseResponse {
  SecretString access_token;
  std::uint64_t expiry = 0;  // Unix seconds

  static Result<AuthoriseResponse, JsonError> from_json(std::string_view body);
};

// The answer of oauth/token.
struct RefreshResponse {
  SecretString access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;  // seconds
  std::optional<SecretString> refresh_token;

  static Result<RefreshResponse, JsonError> from_json(std::string_view body);
};

// The error body of oauth/token. Neither member may be null.
struct RefreshErrorResponse {
  std::string error;              // the OAuth error code
  std::string error_description;  // empty when absent

  static Result<RefreshErrorResponse, JsonError> from_json(std::string_view body);
};

// The answer of oauth/device/code. An `interval` member is skipped like any unknown key.
struct DeviceCodeResponse {
  SecretString device_code;
  std::string user_code;
  std::string verification_uri;
  std::string verification_uri_complete;
  std::uint64_t expires_in = 0;  // seconds

  static Result<DeviceCodeResponse, JsonError> from_json(std::string_view body);
};

// A successful answer of oauth/device/token.
struct TokenResponse {
  SecretString access_token;
  std::string token_type;
  std::uint64_t expires_in = 0;  // seconds
  std::optional<SecretString> refresh_token;

  static Result<TokenResponse, JsonError> from_json(std::string_view body);
};

// The OAuth error body of oauth/device/code and oauth/device/token.
struct ErrorResponse {
  std::string error;
  std::string error_description;  // empty when absent; null is refused

  static Result<ErrorResponse, JsonError> from_json(std::string_view body);
};

// A 2xx answer of the key management service's create-client. Only id and client_key are
// kept afterwards.
struct CreateClientResponse {
  Uuid id;
  Uuid dataset_id;
  std::string name;
  std::string description;
  SecretBytes client_key;  // the decoded key bytes

  static Result<CreateClientResponse, JsonError> from_json(std::string_view body);
};

// The field reader of client_key: a JSON string of standard base64 with canonical padding,
// decoded into a buffer that starts zeroed, is cut to the decoded length and is wiped on
// release. The empty string is an empty key.
Result<SecretBytes, JsonError> decode_client_key(JsonReader& reader);

// This device's identity, the content of device.json.
struct DeviceIdentity {
  Uuid device_instance_id;  // a random version-4 UUID
  std::string device_name;  // the computer's DNS host name

  static Result<DeviceIdentity, JsonError> from_json(std::string_view text);
  // The device.json layout: two-space pretty, the UUID in lower-case hyphenated form, no line
  // feed after the closing brace.
  std::string to_pretty_json() const;

  friend bool operator==(const DeviceIdentity&, const DeviceIdentity&) = default;
};

}  // namespace trelvo::auth
