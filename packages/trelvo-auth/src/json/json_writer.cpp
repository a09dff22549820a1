#include "json/json_writer.hpp"

#include <array>
#include <charconv>

namespace trelvo::auth {

namespace {

template <class Out>
void append_u64(Out& out, std::uint64_t value) {
  std::array<char, 24> buf{};
  auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  (void)ec;  // 24 characters always suffice
  out.append(std::string_view(buf.data(), static_cast<std::size_t>(end - buf.data())));
}

}  // namespace

template <class Out>
void write_json_string(Out& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the characters not yet written
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    std::string_view escape;
    char unicode[6] = {'\\', 'u', '0', '0', 0, 0};
    switch (c) {
      case '"':
        escape = "\\\"";
        break;
      case '\\':
        escape = "\\\\";
        break;
      case '\b':
        escape = "\\b";
        break;
      case '\t':
        escape = "\\t";
        break;
      case '\n':
        escape = "\\n";
        break;
      case '\f':
        escape = "\\f";
        break;
      case '\r':
        escape = "\\r";
        break;
      default:
        if (c >= 0x20) continue;
        unicode[4] = kHex[c >> 4];
        unicode[5] = kHex[c & 0xf];
        escape = std::string_view(unicode, 6);
    }
    out.append(text.substr(run, i - run));
    out.append(escape);
    run = i + 1;
  }
  out.append(text.substr(run));
  out.push_back('"');
}

template <class Out>
JsonObjectWriter<Out>::JsonObjectWriter(Out& out, JsonStyle style) : out_(out), style_(style) {
  out_.push_back('{');
}

template <class Out>
void JsonObjectWriter<Out>::key(std::string_view key) {
  if (!empty_) out_.push_back(',');
  if (style_ == JsonStyle::kPretty) out_.append("\n  ");
  empty_ = false;
  write_json_string(out_, key);
  out_.append(style_ == JsonStyle::kPretty ? std::string_view(": ") : std::string_view(":"));
}

template <class Out>
void JsonObjectWriter<Out>::string_field(std::string_view key, std::string_view value) {
  this->key(key);
  write_json_string(out_, value);
}

template <class Out>
void JsonObjectWriter<Out>::u64_field(std::string_view key, std::uint64_t value) {
  this->key(key);
  append_u64(out_, value);
}

template <class Out>
void JsonObjectWriter<Out>::raw_field(std::string_view key, std::string_view json) {
  this->key(key);
  out_.append(json);
}

template <class Out>
void JsonObjectWriter<Out>::finish() {
  if (style_ == JsonStyle::kPretty && !empty_) out_.push_back('\n');
  out_.push_back('}');
}

template void write_json_string(std::string&, std::string_view);
template void write_json_string(SecretString&, std::string_view);
template class JsonObjectWriter<std::string>;
template class JsonObjectWriter<SecretString>;

void write_json_value(std::string& out, const JsonValue& value) {
  struct Visitor {
    std::string& out;
    void operator()(std::nullptr_t) const { out += "null"; }
    void operator()(bool b) const { out += b ? "true" : "false"; }
    void operator()(std::uint64_t u) const { append_u64(out, u); }
    void operator()(std::int64_t i) const { out += std::to_string(i); }
    void operator()(double d) const {
      std::array<char, 32> buf{};
      auto [end, ec] = std::to_chars(buf.data(), buf.data() + buf.size(), d);
      (void)ec;  // the shortest form of a double fits in 32 characters
      const std::string_view text(buf.data(), static_cast<std::size_t>(end - buf.data()));
      out += text;
      // Keep an integral float a float when it is read back.
      if (text.find_first_of(".e") == std::string_view::npos) out += ".0";
    }
    void operator()(const std::string& s) const { write_json_string(out, s); }
    void operator()(const JsonArray& items) const {
      out += '[';
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) out += ',';
        std::visit(*this, items[i].data);
      }
      out += ']';
    }
    void operator()(const JsonObject& members) const {
      out += '{';
      bool first = true;
      for (const auto& [key, member] : members) {
        if (!first) out += ',';
        first = false;
        write_json_string(out, key);
        out += ':';
        std::visit(*this, member.data);
      }
      out += '}';
    }
  };
  std::visit(Visitor{out}, value.data);
}

}  // namespace trelvo::auth
