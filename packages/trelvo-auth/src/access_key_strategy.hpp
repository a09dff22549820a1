// AccessKeyStrategy: tokens for service-to-service use, obtained with an access key.
//
// The auto-refresh engine over an AccessKeyRefresher and no token store, plus the check that
// every token handed out belongs to the configured workspace. The add-on builds one on the
// JavaScript thread (AccessKeyStrategy.create, and AutoStrategy.detect with an access key)
// and keeps it at a fixed address while JavaScript holds it; get_token may then be awaited by
// any number of tasks on any runtime threads at once. The strategy must outlive every call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access_key_refresher.hpp"
#include "auto_refresh.hpp"
#include "decoded_token.hpp"
#include "identifiers.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "strategy_context.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

struct AccessKeyStrategyConfig {
  SecretString access_key;  // the whole key, OMAK<key-id>.<secret>, checked by AccessKey::parse
  Orn workspace_orn;        // its region chooses the base address; a trailing segment is unused
  std::optional<std::string> audience;
  std::optional<Url> base_url;  // the token service, instead of the region's
};

class AccessKeyStrategy {
 public:
  using Engine = AutoRefresh<AccessKeyRefresher, NoopTokenStore>;

  // Base address: base_url, else OM_OTS_HOST (a malformed one is InvalidUrl), else the
  // region's address (which is built in any case: UnsupportedRegion), with a trailing slash.
  // Transport: the context's, else a new HTTPS transport with its I/O on context.io; clock: the
  // context's. Reads the environment; the key is wiped also when this fails.
  static Result<AccessKeyStrategy> create(AccessKeyStrategyConfig config,
                                          const StrategyContext& context);

  // From the two texts a program gives: the ORN is parsed first (InvalidOrn with the whole
  // text), then the key is checked (InvalidAccessKeyError), then as above with no audience and no
  // explicit base address. The key is wiped also when this fails.
  static Result<AccessKeyStrategy> create(std::string_view workspace_orn, SecretString access_key,
                                          const StrategyContext& context);

  // The engine's token, passed through DecodedToken::check_workspace: InvalidToken when its
  // claims cannot be read, WorkspaceMismatch for another workspace. A rejected token stays
  // cached, so later calls fail the same way until it is refreshed.
  boost::asio::awaitable<Result<DecodedToken>> get_token();

  const WorkspaceId& workspace() const noexcept { return workspace_; }

 private:
  AccessKeyStrategy(std::unique_ptr<Engine> engine, WorkspaceId workspace)
      : engine_(std::move(engine)), workspace_(std::move(workspace)) {}

  // Behind a pointer: the engine's lock and notifier stay where they are when the strategy
  // moves (before any call).
  std::unique_ptr<Engine> engine_;
  WorkspaceId workspace_;
};

}  // namespace trelvo::auth
