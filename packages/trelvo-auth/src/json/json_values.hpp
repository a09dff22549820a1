// Value readers for the field types of the library's JSON records.
//
// A value reader is a callable `Result<T, JsonError>(JsonReader&)` that reads one JSON value at
// the reader's position. JsonValueReader<T> is the one a field of type T uses unless its
// declaration names another; readers of a single field (a claim with its own rules) are plain
// functions of the same shape.
#pragma once

#include <cstdint>
#include <string>

#include "json/json_reader.hpp"
#include "secret.hpp"
#include "text/uuid.hpp"

namespace trelvo::auth {

template <class T>
struct JsonValueReader;

// A JSON string, escapes decoded, kept as it is; anything else expects "a string".
template <>
struct JsonValueReader<std::string> {
  Result<std::string, JsonError> operator()(JsonReader& reader) const;
};

// As std::string, read straight into wiped storage.
template <>
struct JsonValueReader<SecretString> {
  Result<SecretString, JsonError> operator()(JsonReader& reader) const;
};

// A JSON integer in 0 ..= 2^64 - 1; expects "u64".
template <>
struct JsonValueReader<std::uint64_t> {
  Result<std::uint64_t, JsonError> operator()(JsonReader& reader) const;
};

// A JSON string in one of the UUID text forms ("UUID parsing failed: {reason}"); anything
// else expects "a formatted UUID string".
template <>
struct JsonValueReader<Uuid> {
  Result<Uuid, JsonError> operator()(JsonReader& reader) const;
};

// A JSON string (expects "a string") holding standard base64 with canonical padding, decoded
// into wiped storage; the decoder's description is the message.
Result<SecretBytes, JsonError> read_json_base64(JsonReader& reader);

}  // namespace trelvo::auth
