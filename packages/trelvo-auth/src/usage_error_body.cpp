/*
 * Narrows an answer down in stages: status first, then a blank body, then the JSON shape, then the
 * code, with every mismatch along the way returning none. description_or supplies the message for
 * both error kinds, so a missing, non-string or blank description falls back alike in each.
 * Nothing is kept between calls.
 */
#include "usage_error_body.hpp"

#include "json/json_value.hpp"
#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

constexpr std::uint16_t kPaymentRequired = 402;

// The trimmed description when it is a string with something besides white space in it.
std::string description_or(const JsonObject& body, std::string_view default_text) {
  const auto it = body.find("error_description");
  if (it != body.end()) {
    if (const std::string* text = it->second.as_string()) {
      const std::string_view trimmed = trim_unicode_white_space(*text);
      if (!trimmed.empty()) return std::string(trimmed);
    }
  }
  return std::string(default_text);
}

}  // namespace

std::optional<AuthError> parse_usage_error_body(std::uint16_t status, std::string_view body) {
  if (status != kPaymentRequired) return std::nullopt;
  if (trim_unicode_white_space(body).empty()) {
    return AuthError::usage_limit_exceeded(std::string(kUsageLimitDefaultMessage));
  }
  // The untrimmed body: only JSON white space may surround the value.
  auto value = read_json_value(body);
  if (!value) return std::nullopt;
  const JsonObject* object = value->as_object();
  if (object == nullptr) return std::nullopt;

  const auto code = object->find("om_code");
  if (code == object->end()) {
    return AuthError::usage_limit_exceeded(description_or(*object, kUsageLimitDefaultMessage));
  }
  const std::string* code_text = code->second.as_string();
  // Only a missing "om_code" counts as a usage limit; one that is present but not a string, such
  // as 7, gives none.
  if (code_text == nullptr) return std::nullopt;
  const std::string_view trimmed = trim_unicode_white_space(*code_text);
  if (trimmed == "USAGE_LIMIT_EXCEEDED") {
    return AuthError::usage_limit_exceeded(description_or(*object, kUsageLimitDefaultMessage));
  }
  // Case matters, surrounding white space does not: " ORG_NOT_PROVISIONED " matches,
  // "org_not_provisioned" falls through to none.
  if (trimmed == "ORG_NOT_PROVISIONED") {
    return AuthError::org_not_provisioned(
        description_or(*object, kOrgNotProvisionedDefaultMessage));
  }
  return std::nullopt;
}

}  // namespace trelvo::auth
