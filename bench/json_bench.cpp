// Reading a typical token-service answer: a ~1 KB object with a JWT access token, the expiry
// and a few members the record does not know.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>

#include "json/json_record.hpp"
#include "json/json_value.hpp"
#include "json/json_writer.hpp"

namespace trelvo::auth {
namespace {

struct AuthoriseLike {
  SecretString access_token;
  std::uint64_t expiry = 0;
};

// Ties each JSON name to the field it fills. Both names are marked required; tokenType, scope and
// meta in typical_body match no entry here.
constexpr auto kAuthoriseLike =
    json_record<AuthoriseLike>("struct AuthoriseLike", "struct AuthoriseLike with 2 elements",
                               json_required("accessToken", &AuthoriseLike::access_token),
                               json_required("expiry", &AuthoriseLike::expiry));

// Pads the token to a fixed length, so every benchmark below sees the same input. The first part
// has 37 characters and each pass adds 39, so the loop stops after 17 passes at exactly 700; the
// last segment adds 67, giving 767.
std::string typical_body() {
  std::string token = "eyJhbGciOiJFUzI1NiIsInR5cCI6IkpXVCJ9.";
  while (token.size() < 700) token += "eyJpc3MiOiJodHRwczovL2F1dGgiLCJzdWIiOiJ";
  token += ".c2lnbmF0dXJlLXNpZ25hdHVyZS1zaWduYXR1cmUtc2lnbmF0dXJlLXNpZ25hdHVyZQ";
  std::string body = "{\n  \"accessToken\": \"" + token + "\",\n  \"expiry\": 1767225600,\n";
  body += "  \"tokenType\": \"Bearer\",\n  \"scope\": [\"secrets:read\", \"secrets:write\"],\n";
  body += "  \"meta\": {\"region\": \"eu-west-1\", \"issuedAt\": 1767222000, \"ratio\": 0.5}\n}";
  return body;
}

void BM_ReadRecord(benchmark::State& state) {
  const std::string body = typical_body();
  // A view, not a copy: body must stay alive and unchanged while the loop reads through it.
  const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(body.data()),
                                            body.size());
  for (auto _ : state) {
    auto record = kAuthoriseLike.read(bytes);
    benchmark::DoNotOptimize(record);
  }
  // The product is unsigned because size() is, hence the cast to the signed count the library
  // takes.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
  state.SetLabel(std::to_string(body.size()) + " bytes");
}
BENCHMARK(BM_ReadRecord);

// Uses the same body as BM_ReadRecord, so the two bytes-per-second figures can be compared
// directly.
void BM_ReadGenericValue(benchmark::State& state) {
  const std::string body = typical_body();
  for (auto _ : state) {
    auto value = read_json_value(body);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * body.size()));
}
BENCHMARK(BM_ReadGenericValue);

void BM_WritePrettyObject(benchmark::State& state) {
  // Parsed once before the loop, so only the writing is timed.
  auto record = kAuthoriseLike.read(typical_body());
  for (auto _ : state) {
    // A new string on each pass keeps its allocation inside the measurement. The 1024 reserved
    // leave room for the 767-character token and the short text around it.
    SecretString out;
    out.reserve(1024);
    JsonObjectWriter<SecretString> writer(out, JsonStyle::kPretty);
    writer.string_field("access_token", record->access_token.reveal());
    writer.u64_field("expires_at", record->expiry);
    writer.finish();
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_WritePrettyObject);

}  // namespace
}  // namespace trelvo::auth

BENCHMARK_MAIN();
