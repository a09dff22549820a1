// The value types every strategy is built from: WorkspaceId, Region, Orn and AccessKey, and
// the error values their parsers return.
//
// The parsers are pure and synchronous: no trimming, no case folding, whole-input matches.
// Values are plain and may be used from any thread; AccessKey is a secret, wiped on release
// and never part of a message.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "result.hpp"
#include "secret.hpp"

namespace trelvo::auth {

// A rejected workspace identifier; holds the whole input.
struct InvalidWorkspaceId {
  std::string text;

  std::string message() const;  // "Invalid workspace ID: {text}"
  std::string debug() const;
};

// Exactly 16 characters of the upper-case base32 alphabet (A-Z, 2-7), stored without
// allocation.
class WorkspaceId {
 public:
  static constexpr std::size_t kLength = 16;

  static Result<WorkspaceId, InvalidWorkspaceId> parse(std::string_view text);

  std::string to_string() const { return std::string(view()); }
  std::string_view view() const noexcept { return {chars_.data(), kLength}; }
  std::string debug() const;  // WorkspaceId("ZVATKW3VHMFG27DY")

  friend bool operator==(const WorkspaceId&, const WorkspaceId&) = default;

 private:
  WorkspaceId() = default;
  std::array<char, kLength> chars_{};
};

struct RegionError {
  // The one kind, InvalidRegion, with the text the raising operation put in it.
  std::string text;

  std::string message() const;  // "Invalid region: {text}"
  std::string debug() const;
};

// One of the token service's regions.
class Region {
 public:
  // In the service's fixed order.
  enum Value : std::uint8_t {
    ApSoutheast2,
    CaCentral1,
    EuCentral1,
    EuWest1,
    UsEast1,
    UsEast2,
    UsWest1,
    UsWest2,
  };
  static constexpr std::size_t kCount = 8;

  constexpr Region(Value value) noexcept : value_(value) {}

  // Reads the written form, e.g. "us-east-2.aws"; trailing repetitions of ".aws" are removed.
  static Result<Region, RegionError> parse(std::string_view text);
  // Tells which region name `text` begins with, if any.
  static std::optional<Region> from_prefix_of(std::string_view text) noexcept;

  std::string_view name() const noexcept;  // "eu-west-1"
  std::string written_form() const;        // "eu-west-1.aws"
  constexpr Value value() const noexcept { return value_; }

  friend constexpr bool operator==(Region, Region) = default;

 private:
  Value value_;
};

struct OrnError {
  // The one kind, InvalidFormat, with the whole rejected input.
  std::string input;

  std::string message() const;  // "Invalid ORN: {input}"
  std::string debug() const;
};

// A workspace ORN: orn:<region>.aws:<workspace-id>[:<segment>].
struct Orn {
  Region region;
  WorkspaceId workspace_id;
  std::optional<std::string> segment;  // as written, without its ':'

  static Result<Orn, OrnError> parse(std::string_view text);
};

enum class AccessKeyErrorKind : std::uint8_t { MissingPrefix, MissingDot, EmptyKeyId, EmptySecret };

struct AccessKeyError {
  AccessKeyErrorKind kind;

  std::string_view message() const noexcept;
  std::string_view debug() const noexcept;  // the kind's name
};

// OMAK<key-id>.<secret>; holds the whole text, which is what the token service receives.
class AccessKey {
 public:
  static Result<AccessKey, AccessKeyError> parse(std::string_view text);

  const SecretString& secret() const noexcept { return text_; }
  SecretString take() && noexcept { return std::move(text_); }

 private:
  explicit AccessKey(SecretString text) : text_(std::move(text)) {}
  SecretString text_;
};

}  // namespace trelvo::auth
