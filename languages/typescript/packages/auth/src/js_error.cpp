#include "js_error.hpp"

#include <utility>

#include "json/json_writer.hpp"

namespace trelvo::addon {

std::string js_error_payload(const auth::AuthError& error) {
  std::string out;
  auth::JsonObjectWriter<std::string> writer(out, auth::JsonStyle::kCompact);
  // Every detail value is a string (the workspace identifiers of WorkspaceMismatch).
  for (const auth::ErrorDetail& detail : error.details()) {
    writer.string_field(detail.key, detail.value);
  }
  writer.string_field("type", error.code());
  writer.string_field("message", error.message());
  if (const auto help = error.help()) writer.string_field("help", *help);
  if (const auto url = error.url()) writer.string_field("url", *url);
  writer.finish();
  return out;
}

NapiError to_js_error(auth::AuthError error) {
  std::string message(kErrorMarker);
  message += js_error_payload(error);
  return NapiError{napi_generic_failure, std::move(message)};
}

}  // namespace trelvo::addon
