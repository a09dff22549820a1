// The body of a successful api/authorise answer, for scripting a fake transport.
#pragma once

#include <cstdint>
#include <string>

namespace trelvo::auth::testing {

inline std::string authorise_body(const std::string& access_token,
                                  std::uint64_t expiry = 4'000'000'000) {
  return R"({"accessToken":")" + access_token + R"(","expiry":)" + std::to_string(expiry) + "}";
}

}  // namespace trelvo::auth::testing
