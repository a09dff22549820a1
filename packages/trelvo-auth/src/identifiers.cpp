#include "identifiers.hpp"

#include "text/debug_format.hpp"
#include "text/unicode.hpp"

namespace trelvo::auth {

namespace {

constexpr std::array<std::string_view, Region::kCount> kRegionNames = {
    "ap-southeast-2", "ca-central-1", "eu-central-1", "eu-west-1",
    "us-east-1",      "us-east-2",    "us-west-1",    "us-west-2",
};

constexpr std::string_view kProviderSuffix = ".aws";
constexpr std::string_view kAccessKeyPrefix = "OMAK";

bool is_base32_char(char c) noexcept { return (c >= 'A' && c <= 'Z') || (c >= '2' && c <= '7'); }

}  // namespace

std::string InvalidWorkspaceId::message() const { return "Invalid workspace ID: " + text; }
std::string InvalidWorkspaceId::debug() const {
  return "InvalidWorkspaceId(" + debug_quoted(text) + ")";
}

Result<WorkspaceId, InvalidWorkspaceId> WorkspaceId::parse(std::string_view text) {
  // Only the 32 upper-case base32 characters pass, which also rules out non-ASCII bytes.
  bool valid = text.size() == kLength;
  for (std::size_t i = 0; valid && i < kLength; ++i) valid = is_base32_char(text[i]);
  if (!valid) return unexpected(InvalidWorkspaceId{std::string(text)});
  WorkspaceId id;
  text.copy(id.chars_.data(), kLength);
  return id;
}

std::string WorkspaceId::debug() const { return "WorkspaceId(" + debug_quoted(view()) + ")"; }

std::string RegionError::message() const { return "Invalid region: " + text; }
std::string RegionError::debug() const { return "InvalidRegion(" + debug_quoted(text) + ")"; }

std::string_view Region::name() const noexcept { return kRegionNames[value_]; }

std::string Region::written_form() const {
  std::string out(name());
  out += kProviderSuffix;
  return out;
}

std::optional<Region> Region::from_prefix_of(std::string_view text) noexcept {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (text.starts_with(kRegionNames[i])) return Region(static_cast<Value>(i));
  }
  return std::nullopt;
}

Result<Region, RegionError> Region::parse(std::string_view text) {
  if (text.size() < kProviderSuffix.size() || !text.ends_with(kProviderSuffix)) {
    return unexpected(RegionError{"Missing or unknown provider (e.g. '.aws' suffix on '" +
                                  std::string(text) + "')"});
  }
  std::string_view name = text;
  while (name.ends_with(kProviderSuffix)) name.remove_suffix(kProviderSuffix.size());
  for (std::size_t i = 0; i < kCount; ++i) {
    if (name == kRegionNames[i]) return Region(static_cast<Value>(i));
  }
  return unexpected(RegionError{std::string(name)});
}

std::string OrnError::message() const { return "Invalid ORN: " + input; }
std::string OrnError::debug() const { return "InvalidFormat(" + debug_quoted(input) + ")"; }

namespace {

// Reads orn:<region>.aws:<16 identifier characters>[:<segment>]; none on any mismatch.
std::optional<Orn> read_orn(std::string_view rest) {
  constexpr std::string_view kPrefix = "orn:";
  if (!rest.starts_with(kPrefix)) return std::nullopt;
  rest.remove_prefix(kPrefix.size());

  const auto region = Region::from_prefix_of(rest);
  if (!region) return std::nullopt;
  rest.remove_prefix(region->name().size());

  constexpr std::string_view kProviderSeparator = ".aws:";
  if (!rest.starts_with(kProviderSeparator)) return std::nullopt;
  rest.remove_prefix(kProviderSeparator.size());

  // Sixteen Unicode letters or digits, which must then form a valid identifier.
  std::size_t id_bytes = 0;
  for (std::size_t count = 0; count < WorkspaceId::kLength; ++count) {
    const auto c = decode_utf8(rest.substr(id_bytes));
    if (!c || !is_unicode_alphanumeric(c->value)) return std::nullopt;
    id_bytes += c->length;
  }
  auto id = WorkspaceId::parse(rest.substr(0, id_bytes));
  if (!id) return std::nullopt;
  rest.remove_prefix(id_bytes);

  Orn orn{*region, *id, std::nullopt};
  if (rest.empty()) return orn;
  if (rest.front() != ':' || rest.size() == 1) return std::nullopt;
  const std::string_view segment = rest.substr(1);
  for (std::string_view s = segment; !s.empty();) {
    const auto c = decode_utf8(s);
    if (!c) return std::nullopt;
    if (c->value != '_' && c->value != '-' && !is_unicode_alphanumeric(c->value)) {
      return std::nullopt;
    }
    s.remove_prefix(c->length);
  }
  orn.segment = std::string(segment);
  return orn;
}

}  // namespace

Result<Orn, OrnError> Orn::parse(std::string_view text) {
  auto orn = read_orn(text);
  if (!orn) return unexpected(OrnError{std::string(text)});
  return std::move(*orn);
}

std::string_view AccessKeyError::message() const noexcept {
  switch (kind) {
    case AccessKeyErrorKind::MissingPrefix:
      return R"(access key must start with "OMAK")";
    case AccessKeyErrorKind::MissingDot:
      return R"(access key must contain a "." separator)";
    case AccessKeyErrorKind::EmptyKeyId:
      return "access key ID must not be empty";
    case AccessKeyErrorKind::EmptySecret:
      return "access key secret must not be empty";
  }
  return {};
}

std::string_view AccessKeyError::debug() const noexcept {
  switch (kind) {
    case AccessKeyErrorKind::MissingPrefix:
      return "MissingPrefix";
    case AccessKeyErrorKind::MissingDot:
      return "MissingDot";
    case AccessKeyErrorKind::EmptyKeyId:
      return "EmptyKeyId";
    case AccessKeyErrorKind::EmptySecret:
      return "EmptySecret";
  }
  return {};
}

Result<AccessKey, AccessKeyError> AccessKey::parse(std::string_view text) {
  if (text.size() <= 3 || !text.starts_with(kAccessKeyPrefix)) {
    return unexpected(AccessKeyError{AccessKeyErrorKind::MissingPrefix});
  }
  const std::size_t dot = text.find('.', kAccessKeyPrefix.size());
  if (dot == std::string_view::npos)
    return unexpected(AccessKeyError{AccessKeyErrorKind::MissingDot});
  if (dot == kAccessKeyPrefix.size()) {
    return unexpected(AccessKeyError{AccessKeyErrorKind::EmptyKeyId});
  }
  if (dot == text.size() - 1) return unexpected(AccessKeyError{AccessKeyErrorKind::EmptySecret});
  return AccessKey(SecretString(text));
}

}  // namespace trelvo::auth
