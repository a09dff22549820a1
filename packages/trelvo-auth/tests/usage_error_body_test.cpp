// The 402 billing rule as one table of (status, body) -> outcome.
#include "usage_error_body.hpp"

#include <gmock/gmock.h>

#include <string>

namespace trelvo::auth {
namespace {

// Flattens the result into one string, "none" or "CODE: message", so that a single comparison
// covers whether there is an error, its code and its message.
std::string outcome(std::uint16_t status, std::string_view body) {
  auto error = parse_usage_error_body(status, body);
  if (!error) return "none";
  return std::string(error->code()) + ": " + error->message();
}

TEST(UsageErrorBody, FollowsTheBillingRule) {
  // The default messages come from the header's constants, so rewording one there does not break
  // the table.
  const std::string usage = "USAGE_LIMIT_EXCEEDED: " + std::string(kUsageLimitDefaultMessage);
  const std::string org = "ORG_NOT_PROVISIONED: " + std::string(kOrgNotProvisionedDefaultMessage);
  struct Case {
    std::uint16_t status;
    std::string body;
    std::string expected;
  };
  // A 402 whose body is blank, or is an object without om_code, counts as a usage limit. A code
  // that is present must be a string and match exactly in case once trimmed, and the last of two
  // duplicate keys wins. A blank or non-string description falls back to the default message for
  // the code. Any other status tried here gives none, even with a known code. Unicode white space
  // makes a body blank but may not surround JSON.
  const Case kCases[] = {
      {402, "", usage},
      {402, " \t\r\n", usage},
      {402, " \xc2\xa0 \xe3\x80\x80\xc2\x85", usage},  // U+00A0, U+3000, U+0085
      {402, "{}", usage},
      {402, R"({"error_description":"  Over the limit.  "})",
       "USAGE_LIMIT_EXCEEDED: Over the limit."},
      {402, R"({"om_code":"USAGE_LIMIT_EXCEEDED","error_description":"Plan used up"})",
       "USAGE_LIMIT_EXCEEDED: Plan used up"},
      {402, R"({"om_code":"  ORG_NOT_PROVISIONED\u00a0","error_description":" Ask support "})",
       "ORG_NOT_PROVISIONED: Ask support"},
      {402, R"({"om_code":"ORG_NOT_PROVISIONED","error_description":" \u2003 "})", org},
      {402, R"({"om_code":"ORG_NOT_PROVISIONED","error_description":7})", org},
      {402, R"({"om_code":"ORG_NOT_PROVISIONED","error_description":null})", org},
      {402, R"({"om_code":"USAGE_LIMIT_EXCEEDED","om_code":"ORG_NOT_PROVISIONED"})", org},
      {402, " \n{\"om_code\":\"USAGE_LIMIT_EXCEEDED\"}\t", usage},
      {402, R"({"om_code":"usage_limit_exceeded"})", "none"},
      {402, R"({"om_code":"SOMETHING_ELSE"})", "none"},
      {402, R"({"om_code":402})", "none"},
      {402, R"({"om_code":null})", "none"},
      {402, R"([{"om_code":"USAGE_LIMIT_EXCEEDED"}])", "none"},
      {402, R"("USAGE_LIMIT_EXCEEDED")", "none"},
      {402, R"({"om_code":"USAGE_LIMIT_EXCEEDED"} trailing)", "none"},
      {402, "\xc2\xa0{}", "none"},  // only JSON white space may surround the value
      {402, "Payment Required", "none"},
      {400, "", "none"},
      {200, R"({"om_code":"USAGE_LIMIT_EXCEEDED"})", "none"},
      {403, R"({"om_code":"ORG_NOT_PROVISIONED"})", "none"},
  };
  for (const Case& c : kCases) {
    // The status is part of the trace because the same body appears under more than one status.
    SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
    EXPECT_EQ(outcome(c.status, c.body), c.expected);
  }
}

}  // namespace
}  // namespace trelvo::auth
