// AutoStrategy: tokens without choosing a strategy. Built once by AutoStrategyBuilder::detect
// from what is configured, explicitly or in the environment: an access key makes it an
// access-key strategy, else the stored device session of the current workspace makes it a
// device-session strategy. Afterwards it only forwards get_token to the strategy it holds,
// which owns its engine, transport and clock; the choice never changes.
//
// The builder runs on the calling thread (the add-on's JavaScript thread) and reads the
// environment and the profile files; it sends nothing. get_token may be awaited by any number
// of tasks on any runtime threads at once; the strategy must outlive every call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "access_key_strategy.hpp"
#include "decoded_token.hpp"
#include "device_session_strategy.hpp"
#include "identifiers.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "strategy_context.hpp"

namespace trelvo::auth {

inline constexpr char kAccessKeyVariable[] = "OM_CLIENT_ACCESS_KEY";
inline constexpr char kWorkspaceOrnVariable[] = "OM_WORKSPACE_ORN";

class AutoStrategy {
 public:
  using Inner = std::variant<AccessKeyStrategy, DeviceSessionStrategy>;

  explicit AutoStrategy(Inner inner) : inner_(std::move(inner)) {}

  // The inner strategy's get_token, its outcome unchanged: the access-key form checks the
  // workspace (WorkspaceMismatch), the device-session form does not.
  boost::asio::awaitable<Result<DecodedToken>> get_token();

  // The inner strategy's fresh_cached_token. Any thread, no lock, no task.
  std::shared_ptr<const DecodedToken> fresh_cached_token() const;

  bool holds_access_key_strategy() const noexcept {
    return std::holds_alternative<AccessKeyStrategy>(inner_);
  }

 private:
  Inner inner_;
};

class AutoStrategyBuilder {
 public:
  // The whole access key as given; not checked until detect.
  AutoStrategyBuilder& with_access_key(SecretString access_key);

  // Parses the ORN at once: InvalidOrn when it is not a workspace ORN (the builder is then
  // not to be used further).
  Result<void> with_workspace_orn(std::string_view text);

  // Access key: the builder's, else OM_CLIENT_ACCESS_KEY; ORN: the builder's, else
  // OM_WORKSPACE_ORN parsed (InvalidOrn whichever strategy is chosen). Values are taken as they
  // stand; set to the empty text counts as set, not valid Unicode as unset. With a key:
  // MissingWorkspaceOrn without an ORN, then the access-key strategy (InvalidAccessKeyError,
  // InvalidUrl, UnsupportedRegion). Without one: NotAuthenticated when the configuration
  // directory, its current workspace or that workspace's auth.json is missing, else the
  // device-session strategy of the configuration directory (its own errors as they are).
  Result<AutoStrategy> detect(const StrategyContext& context) &&;

 private:
  struct ParsedOrn {
    Orn orn;
    std::string text;  // as given, for the access-key strategy's own parsing
  };

  std::optional<SecretString> access_key_;
  std::optional<ParsedOrn> workspace_orn_;
};

}  // namespace trelvo::auth
