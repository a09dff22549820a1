/*
 * Implements the grammar-level steps of the pull reader: typed reads, skipping, and the walk
 * through arrays and objects. A typed read first peeks at the kind, which also moves past white
 * space, then either scans the token or lets invalid_type read and describe the mismatch. Arrays
 * and objects are opened by enter and closed by next_element or next_member, which keep depth_ in
 * step with the brackets read. These share one forward-moving pos_, so calls must follow the order
 * of the text.
 */
#include "json/json_reader.hpp"

#include <algorithm>

namespace trelvo::auth {

namespace {

constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";

}  // namespace

Result<void, JsonError> JsonReader::read_string(std::string& out, std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  // The mismatching value is read by invalid_type, so a malformed value is reported as a syntax
  // error rather than as a wrong type.
  if (*kind != JsonKind::kString) return unexpected(invalid_type(expected));
  out.clear();
  return scan_string(out);
}

Result<void, JsonError> JsonReader::read_string(SecretString& out, std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kString) return unexpected(invalid_type(expected));
  // Reserve an upper bound first so that the secret is never copied by a reallocation.
  std::size_t end = pos_ + 1;
  while (end < text_.size() && text_[end] != '"') end += text_[end] == '\\' ? 2 : 1;
  out.clear();
  // The raw length is enough because a JSON escape is never shorter than the UTF-8 it decodes to.
  // The count also includes the opening quote.
  out.reserve(std::min(end, text_.size()) - pos_);
  return scan_string(out);
}

// Only the unsigned alternative is accepted. A negative integer such as -5 is an invalid value, as
// its type is right but its range is not, while 5.0 is held as a double and is an invalid type.
Result<std::uint64_t, JsonError> JsonReader::read_u64(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kNumber) return unexpected(invalid_type(expected));
  auto n = scan_number(true);
  if (!n) return unexpected(std::move(n).error());
  if (const auto* u = std::get_if<std::uint64_t>(&*n)) return *u;
  if (const auto* i = std::get_if<std::int64_t>(&*n)) {
    return unexpected(
        here(JsonError::invalid_value(json_found::integer(std::to_string(*i)), expected)));
  }
  return unexpected(
      here(JsonError::invalid_type(json_found::floating(std::get<double>(*n)), expected)));
}

Result<bool, JsonError> JsonReader::read_bool(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kBoolean) return unexpected(invalid_type(expected));
  // The first letter only selects which word to expect; scan_literal then checks the word itself.
  const bool value = next() == 't';
  if (auto r = scan_literal(value ? "true" : "false"); !r) return unexpected(std::move(r).error());
  return value;
}

Result<JsonNumber, JsonError> JsonReader::read_number(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kNumber) return unexpected(invalid_type(expected));
  return scan_number(true);
}

// A false result leaves the value unread, so the caller can go on with a typed read; JsonRecord
// relies on this for optional fields.
Result<bool, JsonError> JsonReader::read_null() {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kNull) return false;
  if (auto r = scan_literal("null"); !r) return unexpected(std::move(r).error());
  return true;
}

// Recurses for nested values. Each level passes through enter, so kMaxDepth also bounds the call
// stack used here.
Result<void, JsonError> JsonReader::skip_value() {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  switch (*kind) {
    case JsonKind::kNull:
      return scan_literal("null");
    case JsonKind::kBoolean:
      return scan_literal(next() == 't' ? "true" : "false");
    case JsonKind::kNumber: {
      auto n = scan_number(false);
      if (!n) return unexpected(std::move(n).error());
      return {};
    }
    case JsonKind::kString: {
      return skip_string();
    }
    case JsonKind::kArray: {
      if (auto r = enter(); !r) return r;
      for (bool first = true;; first = false) {
        auto more = next_element(first);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
    case JsonKind::kObject: {
      if (auto r = enter(); !r) return r;
      // Needed only because next_member decodes each key into a string; duplicate keys in a
      // skipped object are not noticed.
      std::string key;
      for (bool first = true;; first = false) {
        auto more = next_member(first, key);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) return {};
        if (auto r = skip_value(); !r) return r;
      }
    }
  }
  return {};
}

// Requires pos_ to be on the opening bracket, which the callers ensure by peeking at the kind
// first. The limit is tested before counting, so 128 open levels are accepted and the next one
// fails.
Result<void, JsonError> JsonReader::enter() {
  if (depth_ >= kMaxDepth) return unexpected(fail_at_next("recursion limit exceeded"));
  ++depth_;
  ++pos_;
  return {};
}

Result<void, JsonError> JsonReader::begin_array(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kArray) return unexpected(invalid_type(expected));
  return enter();
}

Result<void, JsonError> JsonReader::begin_object(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  if (*kind != JsonKind::kObject) return unexpected(invalid_type(expected));
  return enter();
}

// Leaves pos_ before the element, which the caller must read or skip before calling again. After a
// false result the array is closed and depth_ lowered, so a further call would act on the
// enclosing value.
Result<bool, JsonError> JsonReader::next_element(bool first) {
  skip_white_space();
  if (at_end()) return unexpected(fail_at_end(std::string(kEofList)));
  if (next() == ']') {
    ++pos_;
    --depth_;
    return false;
  }
  // No separator comes before the first element. Whether a value really starts here is left to the
  // read that follows, so a leading comma fails there.
  if (first) return true;
  if (next() != ',') return unexpected(fail_at_next("expected `,` or `]`"));
  ++pos_;
  skip_white_space();
  if (at_end()) return unexpected(fail_at_end(std::string(kEofValue)));
  // Checked here so that [1,] is reported as a trailing comma; without it, the next call would
  // take the bracket as a normal close.
  if (next() == ']') return unexpected(fail_at_next("trailing comma"));
  return true;
}

// Passing false means a comma or the closing bracket must come next, so at least one element must
// have been read. With two elements expected, [1,2,3] fails at the 3, after the comma was
// accepted.
Result<void, JsonError> JsonReader::end_array() {
  auto more = next_element(false);
  if (!more) return unexpected(std::move(more).error());
  if (*more) return unexpected(fail_at_next("trailing characters"));
  return {};
}

// Works like next_element but also reads the key and colon, leaving pos_ ready for the value.
// `key` is overwritten for each member, so a view of it lasts only until the next call.
Result<bool, JsonError> JsonReader::next_member(bool first, std::string& key) {
  skip_white_space();
  if (at_end()) return unexpected(fail_at_end(std::string(kEofObject)));
  if (next() == '}') {
    ++pos_;
    --depth_;
    return false;
  }
  if (!first) {
    if (next() != ',') return unexpected(fail_at_next("expected `,` or `}`"));
    ++pos_;
    skip_white_space();
    if (at_end()) return unexpected(fail_at_end(std::string(kEofObject)));
    if (next() == '}') return unexpected(fail_at_next("trailing comma"));
  }
  // Covers the first member as well as later ones, so {,} fails here rather than as a trailing
  // comma.
  if (next() != '"') return unexpected(fail_at_next("key must be a string"));
  key.clear();
  if (auto r = scan_string(key); !r) return unexpected(std::move(r).error());
  skip_white_space();
  if (at_end()) return unexpected(fail_at_end(std::string(kEofObject)));
  if (next() != ':') return unexpected(fail_at_next("expected `:`"));
  ++pos_;
  return true;
}

// Returns the error itself, not a Result, since the outcome is a failure either way: the scan
// error if the value is malformed, otherwise the type mismatch. Peeking again is harmless because
// it does not consume the value.
JsonError JsonReader::invalid_type(std::string_view expected) {
  auto kind = peek_kind();
  if (!kind) return std::move(kind).error();
  switch (*kind) {
    case JsonKind::kNull: {
      if (auto r = scan_literal("null"); !r) return std::move(r).error();
      return here(JsonError::invalid_type(json_found::kNull, expected));
    }
    case JsonKind::kBoolean: {
      const bool value = next() == 't';
      if (auto r = scan_literal(value ? "true" : "false"); !r) return std::move(r).error();
      return here(JsonError::invalid_type(json_found::boolean(value), expected));
    }
    case JsonKind::kNumber: {
      auto n = scan_number(true);
      if (!n) return std::move(n).error();
      std::string found;
      if (const auto* u = std::get_if<std::uint64_t>(&*n)) {
        found = json_found::integer(std::to_string(*u));
      } else if (const auto* i = std::get_if<std::int64_t>(&*n)) {
        found = json_found::integer(std::to_string(*i));
      } else {
        found = json_found::floating(std::get<double>(*n));
      }
      return here(JsonError::invalid_type(found, expected));
    }
    case JsonKind::kString: {
      std::string text;
      if (auto r = scan_string(text); !r) return std::move(r).error();
      return here(JsonError::invalid_type(json_found::string(text), expected));
    }
    case JsonKind::kArray:
      // Arrays and objects are not read through; the error is placed at the opening bracket, and
      // only the message text is taken from the factory.
      return fail_at_next(JsonError::invalid_type(json_found::kSequence, expected).message());
    case JsonKind::kObject:
      return fail_at_next(JsonError::invalid_type(json_found::kMap, expected).message());
  }
  return here(JsonError::invalid_type(json_found::kNull, expected));
}

// Meant for the end of the whole text. JsonRecord calls it from read but not from its call
// operator, because a nested record is normally followed by more input.
Result<void, JsonError> JsonReader::finish() {
  skip_white_space();
  if (!at_end()) return unexpected(fail_at_next("trailing characters"));
  return {};
}

}  // namespace trelvo::auth
