// Declarative JSON records: a record type lists its fields once, in declaration order, and
// the generic reader below reads both the object form and the array form of it.
//
//   constexpr auto kAuthoriseResponse = json_record<AuthoriseResponse>(
//       "struct AuthoriseResponse", "struct AuthoriseResponse with 2 elements",
//       json_required("accessToken", &AuthoriseResponse::access_token),
//       json_required("expiry", &AuthoriseResponse::expiry));
//   Result<AuthoriseResponse, JsonError> r = kAuthoriseResponse.read(body);
//
// Object form: keys compared exactly; other keys skipped (still well-formed); a known key twice
// is "duplicate field" (also after `null`); when the object closes, the first required field
// missing in declaration order is "missing field". Array form: the values in declaration order;
// optional and defaulted fields may be left out, a missing required one is "invalid length
// {its index}"; more values than fields are "trailing characters". Any other value is an
// invalid type with the record's expecting text.
//
// Presence: required (must be there; `null` goes to the value reader, which rejects it),
// optional (member std::optional<T>; absent or `null` leaves it empty), defaulted (absent
// leaves the member's initial value; `null` goes to the value reader). The record type must be
// default-constructible; a failed read destroys the partial record, so secret members are
// wiped. A JsonRecord is itself a value reader, so records nest.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <tuple>
#include <utility>

#include "json/json_reader.hpp"
#include "json/json_values.hpp"

namespace trelvo::auth {

enum class JsonPresence { kRequired, kOptional, kDefaulted };

// One field: its JSON key, presence, the member it fills and the value reader, a callable
// `Result<T, JsonError>(JsonReader&)` where T is the member type (for optional fields, the
// type inside std::optional).
template <class Record, class Member, class Reader>
struct JsonField {
  std::string_view key;
  JsonPresence presence;
  Member Record::*member;
  Reader reader;
};

template <class Record, class T, class Reader = JsonValueReader<T>>
constexpr JsonField<Record, T, Reader> json_required(std::string_view key, T Record::*member,
                                                     Reader reader = Reader{}) {
  return {key, JsonPresence::kRequired, member, reader};
}

template <class Record, class T, class Reader = JsonValueReader<T>>
constexpr JsonField<Record, std::optional<T>, Reader> json_optional(
    std::string_view key, std::optional<T> Record::*member, Reader reader = Reader{}) {
  return {key, JsonPresence::kOptional, member, reader};
}

template <class Record, class T, class Reader = JsonValueReader<T>>
constexpr JsonField<Record, T, Reader> json_defaulted(std::string_view key, T Record::*member,
                                                      Reader reader = Reader{}) {
  return {key, JsonPresence::kDefaulted, member, reader};
}

template <class Record, class... Fields>
class JsonRecord {
 public:
  static constexpr std::size_t kFieldCount = sizeof...(Fields);

  constexpr JsonRecord(std::string_view expecting, std::string_view array_expecting,
                       Fields... fields)
      : expecting_(expecting), array_expecting_(array_expecting), fields_(fields...) {}

  // Reads one record value at the reader's position.
  Result<Record, JsonError> operator()(JsonReader& reader) const {
    auto kind = reader.peek_kind();
    if (!kind) return unexpected(std::move(kind).error());
    if (*kind == JsonKind::kObject) return read_object(reader);
    if (*kind == JsonKind::kArray) return read_array(reader);
    return unexpected(reader.invalid_type(expecting_));
  }

  // Reads a whole JSON text holding one record, white space around it allowed.
  Result<Record, JsonError> read(std::string_view text) const {
    JsonReader reader(text);
    auto record = (*this)(reader);
    if (!record) return record;
    if (auto end = reader.finish(); !end) return unexpected(std::move(end).error());
    return record;
  }
  Result<Record, JsonError> read(std::span<const std::uint8_t> bytes) const {
    return read(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  }

  std::string_view expecting() const noexcept { return expecting_; }

 private:
  using Indexes = std::index_sequence_for<Fields...>;

  template <class Field>
  static Result<void, JsonError> read_field(JsonReader& reader, Record& record,
                                            const Field& field) {
    if (field.presence == JsonPresence::kOptional) {
      auto null = reader.read_null();
      if (!null) return unexpected(std::move(null).error());
      if (*null) return {};
    }
    auto value = std::invoke(field.reader, reader);
    if (!value) return unexpected(std::move(value).error());
    record.*field.member = std::move(*value);
    return {};
  }

  // Reads the value of the member named `key` if it is one of the record's; false otherwise.
  template <std::size_t... I>
  Result<bool, JsonError> read_member(JsonReader& reader, std::string_view key, Record& record,
                                      std::array<bool, kFieldCount>& seen,
                                      std::index_sequence<I...>) const {
    Result<bool, JsonError> out = false;
    auto try_field = [&](auto index) {
      constexpr std::size_t i = decltype(index)::value;
      const auto& field = std::get<i>(fields_);
      if (field.key != key) return false;
      if (seen[i]) {
        out = unexpected(reader.here(JsonError::duplicate_field(field.key)));
      } else {
        seen[i] = true;
        auto r = read_field(reader, record, field);
        out = r ? Result<bool, JsonError>(true) : unexpected(std::move(r).error());
      }
      return true;
    };
    (try_field(std::integral_constant<std::size_t, I>{}) || ...);
    return out;
  }

  Result<Record, JsonError> read_object(JsonReader& reader) const {
    if (auto r = reader.begin_object(expecting_); !r) return unexpected(std::move(r).error());
    Record record{};
    std::array<bool, kFieldCount> seen{};
    std::string key;
    for (bool first = true;; first = false) {
      auto more = reader.next_member(first, key);
      if (!more) return unexpected(std::move(more).error());
      if (!*more) break;
      auto known = read_member(reader, key, record, seen, Indexes{});
      if (!known) return unexpected(std::move(known).error());
      if (!*known) {
        if (auto r = reader.skip_value(); !r) return unexpected(std::move(r).error());
      }
    }
    std::optional<std::string_view> missing;
    std::size_t i = 0;
    std::apply(
        [&](const auto&... field) {
          ((!missing && !seen[i] && field.presence == JsonPresence::kRequired
                ? void(missing = field.key)
                : void(),
            ++i),
           ...);
        },
        fields_);
    if (missing) return unexpected(reader.here(JsonError::missing_field(*missing)));
    return record;
  }

  Result<Record, JsonError> read_array(JsonReader& reader) const {
    if (auto r = reader.begin_array(array_expecting_); !r) return unexpected(std::move(r).error());
    Record record{};
    std::optional<JsonError> error;
    bool ended = false;
    std::size_t i = 0;
    auto step = [&](const auto& field) {
      const std::size_t index = i++;
      if (!ended) {
        auto more = reader.next_element(index == 0);
        if (!more) {
          error = std::move(more).error();
          return false;
        }
        ended = !*more;
      }
      if (ended) {
        if (field.presence != JsonPresence::kRequired) return true;
        error = reader.here(JsonError::invalid_length(index, array_expecting_));
        return false;
      }
      if (auto r = read_field(reader, record, field); !r) {
        error = std::move(r).error();
        return false;
      }
      return true;
    };
    std::apply([&](const auto&... field) { (step(field) && ...); }, fields_);
    if (error) return unexpected(std::move(*error));
    if (!ended) {
      if (auto r = reader.end_array(); !r) return unexpected(std::move(r).error());
    }
    return record;
  }

  std::string_view expecting_;
  std::string_view array_expecting_;
  std::tuple<Fields...> fields_;
};

template <class Record, class... Fields>
constexpr JsonRecord<Record, Fields...> json_record(std::string_view expecting,
                                                    std::string_view array_expecting,
                                                    Fields... fields) {
  return JsonRecord<Record, Fields...>(expecting, array_expecting, fields...);
}

}  // namespace trelvo::auth
