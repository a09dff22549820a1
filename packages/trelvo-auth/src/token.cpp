/*
 * Converts Token to and from JSON and makes and copies tokens. Reading goes through the
 * kTokenRecord table, and both output styles go through write_token, which emits the same keys in
 * the same order. A new Token field has to be added to the table, to write_token and to clone(),
 * or it is lost on one of those paths.
 */
#include "token.hpp"

#include "json/json_record.hpp"
#include "json/json_writer.hpp"

namespace trelvo::auth {

namespace {

// The element count in the second text has to agree with the number of fields listed.
constexpr auto kTokenRecord = json_record<Token>(
    "struct Token", "struct Token with 7 elements",
    json_required("access_token", &Token::access_token),
    json_optional("refresh_token", &Token::refresh_token),
    json_required("token_type", &Token::token_type),
    json_required("expires_at", &Token::expires_at),  //
    json_optional("region", &Token::region), json_optional("client_id", &Token::client_id),
    json_optional("device_instance_id", &Token::device_instance_id));

SecretString write_token(const Token& token, JsonStyle style) {
  // Takes both plain and optional fields: those with operator-> are tested first, and an empty one
  // counts as 0.
  auto length = [](const auto& field) -> std::size_t {
    if constexpr (requires { field->size(); }) {
      return field ? field->size() : 0;
    } else {
      return field.size();
    }
  };
  // Room for every field unescaped plus keys and punctuation, so the usual token is written
  // without the buffer growing.
  SecretString out;
  out.reserve(length(token.access_token) + length(token.refresh_token) + length(token.token_type) +
              length(token.region) + length(token.client_id) + length(token.device_instance_id) +
              192);
  JsonObjectWriter<SecretString> object(out, style);
  object.string_field("access_token", token.access_token.reveal());
  // An empty optional field is left out rather than written as null.
  if (token.refresh_token) object.string_field("refresh_token", token.refresh_token->reveal());
  object.string_field("token_type", token.token_type);
  object.u64_field("expires_at", token.expires_at);
  if (token.region) object.string_field("region", *token.region);
  if (token.client_id) object.string_field("client_id", *token.client_id);
  if (token.device_instance_id) {
    object.string_field("device_instance_id", *token.device_instance_id);
  }
  object.finish();
  return out;
}

}  // namespace

// The optional fields stay empty, so such a token is written with just access_token, token_type
// and expires_at.
Token Token::bearer(SecretString access_token, std::uint64_t expires_at) {
  Token token;
  token.access_token = std::move(access_token);
  token.token_type = "Bearer";
  token.expires_at = expires_at;
  return token;
}

Result<Token, JsonError> Token::from_json(std::string_view text) { return kTokenRecord.read(text); }

SecretString Token::to_pretty_json() const { return write_token(*this, JsonStyle::kPretty); }

SecretString Token::to_json() const { return write_token(*this, JsonStyle::kCompact); }

void Token::restore_refresh_token(SecretString refresh_token) {
  // The move assignment releases the old buffer, and the allocator wipes it.
  this->refresh_token = std::move(refresh_token);
}

// Secrets are duplicated through their explicit clone(), so the copy is made field by field. The
// result owns its own buffers, and replacing the refresh token in one leaves the other as it was.
Token Token::clone() const {
  Token copy;
  copy.access_token = access_token.clone();
  if (refresh_token) copy.refresh_token = refresh_token->clone();
  copy.token_type = token_type;
  copy.expires_at = expires_at;
  copy.region = region;
  copy.client_id = client_id;
  copy.device_instance_id = device_instance_id;
  return copy;
}

}  // namespace trelvo::auth
