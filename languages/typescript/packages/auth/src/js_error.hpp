// Conversion of library errors into the error values the add-on throws or rejects with.
//
// A library error reaches JavaScript as an Error whose `code` is "GenericFailure" and whose
// message is the marker "__OM_FAIL__" followed at once by a compact JSON object: the detail
// entries in key order, then "type", "message", and "help" and "url" where the variant has
// them. Pure functions of their argument; any thread.
#pragma once

#include <string>
#include <string_view>

#include "error.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

inline constexpr std::string_view kErrorMarker = "__OM_FAIL__";

// The JSON object that follows the marker.
std::string js_error_payload(const auth::AuthError& error);

// The error value for a library error: GenericFailure and the marked payload.
NapiError to_js_error(auth::AuthError error);

}  // namespace trelvo::addon
