#include "json/json_value.hpp"

namespace trelvo::auth {

const JsonValue* JsonValue::find(std::string_view key) const {
  const JsonObject* object = as_object();
  if (object == nullptr) return nullptr;
  auto it = object->find(key);
  return it == object->end() ? nullptr : &it->second;
}

Result<JsonValue, JsonError> JsonValueReader<JsonValue>::operator()(JsonReader& reader) const {
  auto kind = reader.peek_kind();
  if (!kind) return unexpected(std::move(kind).error());
  switch (*kind) {
    case JsonKind::kNull: {
      if (auto r = reader.read_null(); !r) return unexpected(std::move(r).error());
      return JsonValue{};
    }
    case JsonKind::kBoolean: {
      auto b = reader.read_bool();
      if (!b) return unexpected(std::move(b).error());
      return JsonValue{*b};
    }
    case JsonKind::kNumber: {
      auto n = reader.read_number();
      if (!n) return unexpected(std::move(n).error());
      return std::visit([](auto v) { return JsonValue{v}; }, *n);
    }
    case JsonKind::kString: {
      std::string text;
      if (auto r = reader.read_string(text); !r) return unexpected(std::move(r).error());
      return JsonValue{std::move(text)};
    }
    case JsonKind::kArray: {
      if (auto r = reader.begin_array("a sequence"); !r) return unexpected(std::move(r).error());
      JsonArray items;
      for (bool first = true;; first = false) {
        auto more = reader.next_element(first);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) break;
        auto item = (*this)(reader);
        if (!item) return item;
        items.push_back(std::move(*item));
      }
      return JsonValue{std::move(items)};
    }
    case JsonKind::kObject: {
      if (auto r = reader.begin_object("a map"); !r) return unexpected(std::move(r).error());
      JsonObject members;
      std::string key;
      for (bool first = true;; first = false) {
        auto more = reader.next_member(first, key);
        if (!more) return unexpected(std::move(more).error());
        if (!*more) break;
        auto item = (*this)(reader);
        if (!item) return item;
        members.insert_or_assign(key, std::move(*item));  // the last duplicate wins
      }
      return JsonValue{std::move(members)};
    }
  }
  return JsonValue{};
}

Result<JsonValue, JsonError> read_json_value(std::string_view text) {
  JsonReader reader(text);
  auto value = JsonValueReader<JsonValue>{}(reader);
  if (!value) return value;
  if (auto end = reader.finish(); !end) return unexpected(std::move(end).error());
  return value;
}

}  // namespace trelvo::auth
