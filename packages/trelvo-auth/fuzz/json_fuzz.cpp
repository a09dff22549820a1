// libFuzzer target for the strict JSON reader, the record reader and the value decoders.
//
// Besides "no crash, no sanitizer report" it checks two properties: every failure carries a
// position inside the input, and a generic value written compactly reads back equal.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json_record.hpp"
#include "json/json_value.hpp"
#include "json/json_writer.hpp"
#include "text/base64.hpp"
#include "text/uuid.hpp"

namespace trelvo::auth {
namespace {

// A record with every presence and value type the library's records use.
struct FuzzRecord {
  SecretString secret;
  std::optional<std::string> note;
  std::uint64_t count = 0;
  std::string label;
  std::optional<Uuid> id;
  SecretBytes key;
  JsonValue extra;
};

const auto kFuzzRecord = json_record<FuzzRecord>(
    "struct FuzzRecord", "struct FuzzRecord with 7 elements",
    json_required("secret", &FuzzRecord::secret), json_optional("note", &FuzzRecord::note),
    json_required("count", &FuzzRecord::count), json_defaulted("label", &FuzzRecord::label),
    json_optional("id", &FuzzRecord::id), json_defaulted("key", &FuzzRecord::key, read_json_base64),
    json_defaulted("extra", &FuzzRecord::extra));

void check_position(const JsonError& error, std::string_view text) {
  if (!error.position() || error.position()->line > text.size() + 1 ||
      error.position()->column > text.size()) {
    __builtin_trap();
  }
}

}  // namespace
}  // namespace trelvo::auth

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trelvo::auth;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = read_json_value(text);
  if (value) {
    std::string written;
    write_json_value(written, *value);
    auto again = read_json_value(written);
    if (!again || !(*again == *value)) __builtin_trap();
  } else {
    check_position(value.error(), text);
  }

  auto record = kFuzzRecord.read(std::span<const std::uint8_t>(data, size));
  if (!record) check_position(record.error(), text);

  (void)base64_decode(text, Base64Alphabet::kStandard);
  (void)base64_decode(text, Base64Alphabet::kUrlSafeNoPad);
  (void)Uuid::parse(text);
  return 0;
}
