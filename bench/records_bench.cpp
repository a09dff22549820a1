// Reading what every refresh reads: the claims of a typical access token (about 1 KB) and an
// api/authorise answer.
#include <benchmark/benchmark.h>

#include <string>

#include "decoded_token.hpp"
#include "jwt_claims.hpp"
#include "service_records.hpp"
#include "support/jwt.hpp"

namespace trelvo::auth {
namespace {

// A token of the usual shape: issuer, subject, workspace, two services and the registered
// claims, with a 342-character signature segment (an RS256 signature).
std::string typical_jwt() {
  const std::string claims =
      R"({"iss":"https://eu-west-1.aws.auth.trelvo.dev","sub":"user:9f1c2a7e-5b0d-4c1e-8f3a-2d6b7c8e9f01",)"
      R"("aud":["ots","morikeep","secrets"],"exp":1900000000,"iat":1899996400,"nbf":1899996400,)"
      R"("jti":"5e0c1d2f-3a4b-4c5d-8e6f-7a8b9c0d1e2f","workspace":"ws:ZVATKW3VHMFG27DY",)"
      R"("services":{"morikeep":"https://morikeep.eu-west-1.aws.trelvo.dev/",)"
      R"("secrets":"https://secrets.eu-west-1.aws.trelvo.dev/"},)"
      R"("scope":"secrets:read secrets:write keys:read","org":"org_01HQ8Z9X2Y3W4V5U6T7S8R9Q0P"})";
  const std::string header = R"({"alg":"RS256","typ":"JWT","kid":"ots-2024-01"})";
  return testing::base64url(header) + "." + testing::base64url(claims) + "." +
         std::string(342, 'S');
}

void BM_DecodeJwtClaims(benchmark::State& state) {
  const std::string jwt = typical_jwt();
  state.SetLabel(std::to_string(jwt.size()) + " bytes");
  for (auto _ : state) {
    auto claims = decode_jwt_claims(jwt);
    benchmark::DoNotOptimize(claims);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * jwt.size()));
}
BENCHMARK(BM_DecodeJwtClaims);

void BM_DecodedTokenDecode(benchmark::State& state) {
  const std::string jwt = typical_jwt();
  for (auto _ : state) {
    auto decoded = DecodedToken::decode(SecretString(std::string_view(jwt)));
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodedTokenDecode);

void BM_ReadAuthoriseResponse(benchmark::State& state) {
  const std::string body = R"({"accessToken":")" + typical_jwt() + R"(","expiry":1900000000})";
  state.SetLabel(std::to_string(body.size()) + " bytes");
  for (auto _ : state) {
    auto answer = AuthoriseResponse::from_json(body);
    benchmark::DoNotOptimize(answer);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadAuthoriseResponse);

}  // namespace
}  // namespace trelvo::auth

BENCHMARK_MAIN();
