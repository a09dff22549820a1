/*
 * Maps the token service's JSON bodies and the device identity text to typed records. Each record
 * has one constant table that ties JSON keys to struct members, and its from_json hands the text
 * to that table and returns the record or the JsonError unchanged. The tables are compile-time
 * constants, so they hold no mutable state and need no set-up before the first parse. Writing goes
 * the other way for DeviceIdentity, whose to_pretty_json spells out its keys by hand.
 */
#include "service_records.hpp"

#include "json/json_record.hpp"
#include "json/json_values.hpp"
#include "json/json_writer.hpp"

namespace trelvo::auth {

namespace {

// The key is "accessToken" in camel case here, while the refresh and device token tables use
// "access_token"; the spellings are not interchangeable.
constexpr auto kAuthoriseResponse = json_record<AuthoriseResponse>(
    "struct AuthoriseResponse", "struct AuthoriseResponse with 2 elements",
    json_required("accessToken", &AuthoriseResponse::access_token),
    json_required("expiry", &AuthoriseResponse::expiry));

// refresh_token is the one key marked optional, yet the descriptive text counts it: three required
// keys plus this one give 4 elements. Adding or removing a field means changing that number by
// hand.
constexpr auto kRefreshResponse =
    json_record<RefreshResponse>("struct RefreshResponse", "struct RefreshResponse with 4 elements",
                                 json_required("access_token", &RefreshResponse::access_token),
                                 json_required("token_type", &RefreshResponse::token_type),
                                 json_required("expires_in", &RefreshResponse::expires_in),
                                 json_optional("refresh_token", &RefreshResponse::refresh_token));

// error_description is marked as defaulted, not required, and still counts towards the 2 elements
// in the text.
constexpr auto kRefreshErrorResponse = json_record<RefreshErrorResponse>(
    "struct RefreshErrorResponse", "struct RefreshErrorResponse with 2 elements",
    json_required("error", &RefreshErrorResponse::error),
    json_defaulted("error_description", &RefreshErrorResponse::error_description));

constexpr auto kDeviceCodeResponse = json_record<DeviceCodeResponse>(
    "struct DeviceCodeResponse", "struct DeviceCodeResponse with 5 elements",
    json_required("device_code", &DeviceCodeResponse::device_code),
    json_required("user_code", &DeviceCodeResponse::user_code),
    json_required("verification_uri", &DeviceCodeResponse::verification_uri),
    json_required("verification_uri_complete", &DeviceCodeResponse::verification_uri_complete),
    json_required("expires_in", &DeviceCodeResponse::expires_in));

// Lists the same four keys as kRefreshResponse but binds them to a separate type with its own
// text, so a change to one table does not reach the other.
constexpr auto kTokenResponse =
    json_record<TokenResponse>("struct TokenResponse", "struct TokenResponse with 4 elements",
                               json_required("access_token", &TokenResponse::access_token),
                               json_required("token_type", &TokenResponse::token_type),
                               json_required("expires_in", &TokenResponse::expires_in),
                               json_optional("refresh_token", &TokenResponse::refresh_token));

constexpr auto kErrorResponse = json_record<ErrorResponse>(
    "struct ErrorResponse", "struct ErrorResponse with 2 elements",
    json_required("error", &ErrorResponse::error),
    json_defaulted("error_description", &ErrorResponse::error_description));

// client_key is the one field with a decoder of its own, which turns base64 text into SecretBytes;
// the other four name only a key and a member.
constexpr auto kCreateClientResponse = json_record<CreateClientResponse>(
    "struct CreateClientResponse", "struct CreateClientResponse with 5 elements",
    json_required("id", &CreateClientResponse::id),
    json_required("dataset_id", &CreateClientResponse::dataset_id),
    json_required("name", &CreateClientResponse::name),
    json_required("description", &CreateClientResponse::description),
    json_required("client_key", &CreateClientResponse::client_key, decode_client_key));

constexpr auto kDeviceIdentity = json_record<DeviceIdentity>(
    "struct DeviceIdentity", "struct DeviceIdentity with 2 elements",
    json_required("device_instance_id", &DeviceIdentity::device_instance_id),
    json_required("device_name", &DeviceIdentity::device_name));

}  // namespace

Result<AuthoriseResponse, JsonError> AuthoriseResponse::from_json(std::string_view body) {
  return kAuthoriseResponse.read(body);
}

Result<RefreshResponse, JsonError> RefreshResponse::from_json(std::string_view body) {
  return kRefreshResponse.read(body);
}

Result<RefreshErrorResponse, JsonError> RefreshErrorResponse::from_json(std::string_view body) {
  return kRefreshErrorResponse.read(body);
}

Result<DeviceCodeResponse, JsonError> DeviceCodeResponse::from_json(std::string_view body) {
  return kDeviceCodeResponse.read(body);
}

Result<TokenResponse, JsonError> TokenResponse::from_json(std::string_view body) {
  return kTokenResponse.read(body);
}

Result<ErrorResponse, JsonError> ErrorResponse::from_json(std::string_view body) {
  return kErrorResponse.read(body);
}

Result<CreateClientResponse, JsonError> CreateClientResponse::from_json(std::string_view body) {
  return kCreateClientResponse.read(body);
}

// Has the shape the table needs for a field decoder: it takes the reader of the surrounding parse,
// and its JsonError is the field's error.
Result<SecretBytes, JsonError> decode_client_key(JsonReader& reader) {
  return read_json_base64(reader);
}

Result<DeviceIdentity, JsonError> DeviceIdentity::from_json(std::string_view text) {
  return kDeviceIdentity.read(text);
}

// The keys written here must match those in kDeviceIdentity, or from_json could no longer read
// this output back. The id is converted to text first, while the name is passed as it stands.
std::string DeviceIdentity::to_pretty_json() const {
  std::string out;
  JsonObjectWriter<std::string> object(out, JsonStyle::kPretty);
  object.string_field("device_instance_id", device_instance_id.to_string());
  object.string_field("device_name", device_name);
  // The writer builds its text in out, so the object is finished before out is returned.
  object.finish();
  return out;
}

}  // namespace trelvo::auth
