#include "json/json_values.hpp"

#include "text/base64.hpp"

namespace trelvo::auth {

Result<std::string, JsonError> JsonValueReader<std::string>::operator()(JsonReader& reader) const {
  std::string text;
  if (auto r = reader.read_string(text); !r) return unexpected(std::move(r).error());
  return text;
}

Result<SecretString, JsonError> JsonValueReader<SecretString>::operator()(
    JsonReader& reader) const {
  SecretString text;
  if (auto r = reader.read_string(text); !r) return unexpected(std::move(r).error());
  return text;
}

Result<std::uint64_t, JsonError> JsonValueReader<std::uint64_t>::operator()(
    JsonReader& reader) const {
  return reader.read_u64();
}

Result<Uuid, JsonError> JsonValueReader<Uuid>::operator()(JsonReader& reader) const {
  std::string text;
  if (auto r = reader.read_string(text, "a formatted UUID string"); !r) {
    return unexpected(std::move(r).error());
  }
  auto uuid = Uuid::parse(text);
  if (!uuid) return unexpected(reader.here(JsonError("UUID parsing failed: " + uuid.error())));
  return *uuid;
}

Result<SecretBytes, JsonError> read_json_base64(JsonReader& reader) {
  SecretString text;
  if (auto r = reader.read_string(text); !r) return unexpected(std::move(r).error());
  auto bytes = base64_decode(text.reveal(), Base64Alphabet::kStandard);
  if (!bytes) return unexpected(reader.here(JsonError(std::move(bytes).error())));
  return std::move(*bytes);
}

}  // namespace trelvo::auth
