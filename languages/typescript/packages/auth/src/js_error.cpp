#include "js_error.hpp"

#include <utility>

namespace trelvo::addon {
namespace {

// TODO(json_writer): use the library's JSON string writer once it is available.
void write_json_string(std::string& out, std::string_view text) {
  constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\b':
        out += "\\b";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\f':
        out += "\\f";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out.push_back(kHex[u >> 4]);
          out.push_back(kHex[u & 0xf]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

void write_member(std::string& out, bool& first, std::string_view key, std::string_view value) {
  if (!first) out.push_back(',');
  first = false;
  write_json_string(out, key);
  out.push_back(':');
  write_json_string(out, value);
}

}  // namespace

std::string js_error_payload(const auth::AuthError& error) {
  std::string out = "{";
  bool first = true;
  // Every detail value is a string (the workspace identifiers of WorkspaceMismatch).
  for (const auth::ErrorDetail& detail : error.details()) {
    write_member(out, first, detail.key, detail.value);
  }
  write_member(out, first, "type", error.code());
  write_member(out, first, "message", error.message());
  if (const auto help = error.help()) write_member(out, first, "help", *help);
  if (const auto url = error.url()) write_member(out, first, "url", *url);
  out.push_back('}');
  return out;
}

NapiError to_js_error(auth::AuthError error) {
  std::string message(kErrorMarker);
  message += js_error_payload(error);
  return NapiError{napi_generic_failure, std::move(message)};
}

}  // namespace trelvo::addon
