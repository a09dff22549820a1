// Test JWTs built from claims written in the test: base64url (no padding) of a header and the
// claims JSON, and a dummy signature. The library never checks header or signature.
//
//   std::string jwt = make_jwt(R"({"iss":"https://a.example","sub":"u","workspace":"..."})");
//   std::string jwt = make_jwt(TestClaims{.workspace = "ws:ZVATKW3VHMFG27DY"}.to_json());
#pragma once

#include <string>
#include <string_view>

namespace trelvo::auth::testing {

inline constexpr std::string_view kTestWorkspace = "ZVATKW3VHMFG27DY";
inline constexpr std::string_view kOtherWorkspace = "AAAABBBBCCCCDDDD";

// URL-safe base64 without padding.
inline std::string base64url(std::string_view bytes) {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned v = static_cast<unsigned char>(bytes[i]) << 16 |
                       static_cast<unsigned char>(bytes[i + 1]) << 8 |
                       static_cast<unsigned char>(bytes[i + 2]);
    for (int shift : {18, 12, 6, 0}) out += kAlphabet[(v >> shift) & 63];
  }
  if (const std::size_t rest = bytes.size() - i; rest != 0) {
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (rest == 2) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    out += kAlphabet[(v >> 18) & 63];
    out += kAlphabet[(v >> 12) & 63];
    if (rest == 2) out += kAlphabet[(v >> 6) & 63];
  }
  return out;
}

inline std::string make_jwt(std::string_view claims_json,
                            std::string_view header_json = R"({"alg":"RS256","typ":"JWT"})") {
  return base64url(header_json) + "." + base64url(claims_json) + ".c2lnbmF0dXJl";
}

// Typical claims; each member is a JSON text spliced in as it stands, empty to leave it out.
struct TestClaims {
  std::string iss = R"("https://eu-west-1.aws.auth.trelvo.dev")";
  std::string sub = R"("user:9f1c")";
  std::string workspace = "\"ws:" + std::string(kTestWorkspace) + "\"";
  std::string services = R"({"morikeep":"https://morikeep.example.com"})";
  std::string extra = R"("exp":1900000000,"aud":["ots"])";  // members without their braces

  std::string to_json() const {
    std::string out = "{";
    auto add = [&](std::string_view key, const std::string& value) {
      if (value.empty()) return;
      if (out.size() > 1) out += ',';
      out += '"';
      out += key;
      out += "\":";
      out += value;
    };
    add("iss", iss);
    add("sub", sub);
    add("workspace", workspace);
    add("services", services);
    if (!extra.empty()) {
      if (out.size() > 1) out += ',';
      out += extra;
    }
    return out + "}";
  }
  std::string jwt() const { return make_jwt(to_json()); }
};

}  // namespace trelvo::auth::testing
