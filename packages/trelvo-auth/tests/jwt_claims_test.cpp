// Decoding the claims of a JWT: segments, the base64 payload, and the claims record with its
// workspace and services rules. Tokens are built from claims in the test.
#include "jwt_claims.hpp"

#include <gmock/gmock.h>

#include <string>

#include "support/jwt.hpp"
#include "support/matchers.hpp"

namespace trelvo::auth {
namespace {

using testing::kTestWorkspace;
using testing::make_jwt;
using ::testing::StartsWith;
using testing::TestClaims;

std::string services_of(const ClientClaims& claims) {
  std::string out;
  for (const auto& [kind, url] : claims.services) {
    out += std::string(service_kind_key(kind)) + "=" + url.href() + ";";
  }
  return out;
}

// The decoded workspace and services, or the InvalidToken message.
std::string outcome(std::string_view token) {
  auto claims = decode_jwt_claims(token);
  if (!claims) {
    // An error of any other kind goes through debug(), so that its details show up in the failed
    // comparison.
    return claims.error().kind() == AuthErrorKind::InvalidToken ? claims.error().message()
                                                                : claims.error().debug();
  }
  // The space is written even when there are no services, which is why such cases expect the
  // workspace followed by a single space.
  return claims->workspace.to_string() + " " + services_of(*claims);
}

// Replaces one claim and leaves the others at their defaults. The value goes into the JSON as it
// is, so a string claim must bring its own quotes, while `5` or `null` stay a number and a null.
std::string with(std::string TestClaims::*member, std::string value) {
  TestClaims claims;
  claims.*member = std::move(value);
  return claims.jwt();
}

// Prefix of the errors raised once the payload has been decoded from base64. Segment and base64
// errors do not carry it.
constexpr std::string_view kClaimsFailure = "Invalid token: failed to decode JWT claims: ";

TEST(JwtClaims, DecodesTypicalClaims) {
  auto claims = decode_jwt_claims(TestClaims{}.jwt());
  ASSERT_THAT(claims, testing::IsOk());
  EXPECT_EQ(claims->iss, "https://eu-west-1.aws.auth.trelvo.dev");
  EXPECT_EQ(claims->sub, "user:9f1c");
  EXPECT_EQ(claims->workspace.view(), kTestWorkspace);
  EXPECT_EQ(services_of(*claims), "morikeep=https://morikeep.example.com/;");
}

// The checks run in order: three segments, then base64 of the middle one, then JSON. The header
// and signature are not decoded, so `%%` and `=` pass there. An empty payload is valid base64 for
// no bytes and fails only in the JSON reader, at column 0.
TEST(JwtClaims, SegmentsAndPayloadEncoding) {
  const std::string claims = TestClaims{}.to_json();
  const std::string payload = testing::base64url(claims);
  const std::string ok = std::string(kTestWorkspace) + " morikeep=https://morikeep.example.com/;";
  struct Case {
    std::string name;
    std::string token;
    std::string expected;
  };
  // Base64 offsets count from 0 within the payload, and symbols are shown as character codes: `+`
  // in `ab+c` is symbol 43 at offset 2. Five symbols are refused because one left over holds 6
  // bits, less than a byte. In `QR` the two symbols hold 12 bits for one byte, and `R` (82) sets
  // one of the four spare bits, which must be zero.
  const Case kCases[] = {
      {"empty text", "", "Invalid token: JWT must have three segments"},
      {"one dot", "a." + payload, "Invalid token: JWT must have three segments"},
      {"three dots", "a." + payload + ".c.d", "Invalid token: JWT must have three segments"},
      {"empty header and signature", "." + payload + ".", ok},
      {"header and signature not base64", "%%." + payload + ".=", ok},
      {"empty payload fails in the reader", "a..c",
       std::string(kClaimsFailure) + "EOF while parsing a value at line 1 column 0"},
      {"standard alphabet", "a.ab+c.s",
       "Invalid token: base64 decode failed: Invalid symbol 43, offset 2."},
      {"slash", "a.ab/c.s", "Invalid token: base64 decode failed: Invalid symbol 47, offset 2."},
      {"padding", "a.QQ==.s", "Invalid token: base64 decode failed: Invalid symbol 61, offset 2."},
      {"length", "a.QUJDR.s", "Invalid token: base64 decode failed: Invalid input length: 5"},
      {"unused bits", "a.QR.s",
       "Invalid token: base64 decode failed: Invalid last symbol 82, offset 1."},
      {"payload not JSON", "a." + testing::base64url("{\"iss\"") + ".s",
       std::string(kClaimsFailure) + "EOF while parsing an object at line 1 column 6"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(c.token), c.expected);
  }
}

// The `ws:` prefix is optional but case-sensitive, and an empty prefix before the colon is refused
// too. A wrong prefix is reported alone. With a good prefix and a bad ID the message shows only
// the part after it, but a second colon makes it show the whole text.
TEST(JwtClaims, WorkspaceClaim) {
  const std::string id(kTestWorkspace);
  const std::string services = " morikeep=https://morikeep.example.com/;";
  struct Case {
    std::string claim;
    std::string expected;  // the workspace, or the start of the message after the prefix
  };
  const Case kCases[] = {
      {"\"ws:" + id + "\"", id},
      {"\"" + id + "\"", id},
      {"\"WS:" + id + "\"", "Invalid workspace ID prefix: WS at line 1 column "},
      {"\":" + id + "\"", "Invalid workspace ID prefix:  at line 1 column "},
      {"\"ws:" + id + ":\"", "Invalid workspace ID: ws:" + id + ": at line 1 column "},
      {"\"ws:a:b\"", "Invalid workspace ID: ws:a:b at line"},
      {"\"ws:" + id.substr(1) + "\"", "Invalid workspace ID: " + id.substr(1) + " at line"},
      {"\"zvatkw3vhmfg27dy\"", "Invalid workspace ID: zvatkw3vhmfg27dy at line"},
      {"5", "invalid type: integer `5`, expected a string at line"},
      {"null", "invalid type: null, expected a string at line"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.claim);
    const std::string got = outcome(with(&TestClaims::workspace, c.claim));
    // Only successful cases expect the bare ID; the default services are then added. Failures are
    // matched by their start, which leaves out the column.
    if (c.expected == id) {
      EXPECT_EQ(got, id + services);
    } else {
      EXPECT_THAT(got, StartsWith(std::string(kClaimsFailure) + c.expected));
    }
  }
  // The position is that of the end of the claim's value.
  EXPECT_EQ(outcome(make_jwt("{\"workspace\":\"WS:" + id + "\"}")),
            std::string(kClaimsFailure) + "Invalid workspace ID prefix: WS at line 1 column 34");
}

// URLs are checked while the object is read, unknown keys only after it ends. So a bad URL wins
// over an unknown key, wherever that key stands. Of several unknown keys the first in sorted order
// is named: `aa` before `zz`, although `zz` comes first in the text.
TEST(JwtClaims, ServicesClaim) {
  const std::string id(kTestWorkspace);
  struct Case {
    std::string claim;  // empty: no services claim
    std::string expected;
  };
  // A repeated service key is not an error: the last URL wins, unlike a repeated field of the
  // claims record such as `iss`.
  const Case kCases[] = {
      {"", id + " "},
      {"{}", id + " "},
      {R"({"secrets":"https://s.example","morikeep":"http://127.0.0.1:8080/m"})",
       id + " morikeep=http://127.0.0.1:8080/m;secrets=https://s.example/;"},
      {R"({"secrets":"https://one.example","secrets":"https://two.example"})",
       id + " secrets=https://two.example/;"},
      {"null", "invalid type: null, expected a map at line"},
      {"[]", "invalid type: sequence, expected a map at line"},
      {R"({"morikeep":1})", "invalid type: integer `1`, expected a string representing an URL"},
      {R"({"morikeep":null})", "invalid type: null, expected a string representing an URL"},
      {R"({"zeta":"https://z.example"})",
       "unknown variant `zeta`, expected `morikeep` or `secrets` at line"},
      {R"({"zeta":"https://","morikeep":"https://m.example"})", "empty host: \"https://\" at line"},
      {R"({"zz":"https://a.example","secrets":"https://s.example","aa":"https://b.example"})",
       "unknown variant `aa`, expected `morikeep` or `secrets`"},
      {R"({"aa":"https://a.example","morikeep":"relative/path"})",
       "relative URL without a base: \"relative/path\" at line"},
      {R"({"morikeep":"https://[::1"})", "invalid IPv6 address: \"https://[::1\""},
      {R"({"morikeep":"https://m.example:99999"})",
       "invalid port number: \"https://m.example:99999\""},
      {R"({"Morikeep":"https://m.example"})", "unknown variant `Morikeep`"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.claim);
    const std::string got = outcome(with(&TestClaims::services, c.claim));
    // A successful outcome starts with the workspace ID, so the expected text itself tells which
    // comparison applies.
    if (c.expected.starts_with(id)) {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_THAT(got, StartsWith(std::string(kClaimsFailure) + c.expected));
    }
  }
  // An unknown key is found once the whole object is read.
  const std::string claims = R"({"services":{"zeta":"https://z.example/"}})";
  // The text is 42 characters long and ends in two braces. Column 41, its size less one, is the
  // brace that closes the services object.
  EXPECT_EQ(outcome(make_jwt(claims)),
            std::string(kClaimsFailure) +
                "unknown variant `zeta`, expected `morikeep` or `secrets` at line 1 column " +
                std::to_string(claims.size() - 1));
}

// The array form takes workspace, iss, sub and services in that order, and only services may be
// left off the end. With both workspace and iss missing, workspace is named because it comes first
// in that order.
TEST(JwtClaims, ClaimsRecord) {
  const std::string id(kTestWorkspace);
  struct Case {
    std::string name;
    std::string claims;
    std::string expected;
  };
  // Members the record does not know, such as `exp` or a nested object, are skipped. White space
  // may surround the record, but other text after it is an error.
  const Case kCases[] = {
      {"extra members",
       R"({"iss":"i","sub":"s","workspace":"ws:)" + id +
           R"(","exp":1,"aud":"x","nested":{"a":[{"b":null}]}})",
       id + " "},
      {"array form", R"(["ws:)" + id + R"(","i","s"])", id + " "},
      {"array form with services",
       R"(["ws:)" + id + R"(","i","s",{"secrets":"https://s.example"}])",
       id + " secrets=https://s.example/;"},
      {"no sub", R"({"iss":"i","workspace":")" + id + R"("})",
       "missing field `sub` at line 1 column"},
      {"no workspace and no iss", R"({"sub":"s"})",
       "missing field `workspace` at line 1 column 11"},
      {"iss twice", R"({"iss":"i","iss":"j"})", "duplicate field `iss`"},
      {"iss not a string", R"({"iss":1})", "invalid type: integer `1`, expected a string"},
      {"short array", R"(["ws:)" + id + R"(","i"])",
       "invalid length 2, expected struct ClientClaims with 4 elements"},
      {"string", R"("claims")", "invalid type: string \"claims\", expected struct ClientClaims"},
      {"trailing text", R"({"iss":"i","sub":"s","workspace":")" + id + R"("} x)",
       "trailing characters"},
      {"white space around",
       " \t\r\n" + std::string(R"({"iss":"i","sub":"s","workspace":")") + id + "\"}\n ", id + " "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // These claims replace the whole payload, so no default services are added and a case without
    // them ends in the bare space.
    const std::string got = outcome(make_jwt(c.claims));
    if (c.expected.starts_with(id)) {
      EXPECT_EQ(got, c.expected);
    } else {
      EXPECT_THAT(got, StartsWith(std::string(kClaimsFailure) + c.expected));
    }
  }
}

}  // namespace
}  // namespace trelvo::auth
