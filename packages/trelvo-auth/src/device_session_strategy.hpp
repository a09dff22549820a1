// DeviceSessionStrategy: tokens of a session that a person started on this machine with the
// device authorisation flow, stored in a workspace profile as auth.json.
//
// The auto-refresh engine over a DeviceSessionRefresher and no token store, seeded with the
// stored session; a refresh is the refresh_token grant at the token service's oauth/token, run
// under the profile's cross-process lock (see device_session_refresher.hpp). Tokens are handed
// out without a workspace check. The add-on builds one on the JavaScript thread
// (DeviceSessionStrategy.fromProfile, and AutoStrategy.detect without an access key) and keeps
// it at a fixed address while JavaScript holds it; get_token may then be awaited by any number
// of tasks on any runtime threads at once. The strategy must outlive every call.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "auto_refresh.hpp"
#include "decoded_token.hpp"
#include "device_session_refresher.hpp"
#include "identifiers.hpp"
#include "result.hpp"
#include "strategy_context.hpp"
#include "token.hpp"
#include "transport.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

// Where a device session comes from.
struct ProfileSource {
  // A configuration directory: its current workspace's directory holds the session.
  struct ConfigDir {
    std::filesystem::path path;
  };
  // A workspace directory holding auth.json.
  struct WorkspaceDir {
    std::filesystem::path path;
  };
  // A session given directly, without any profile directory: no lock, no re-read, no save.
  struct Token {
    std::string client_id;
    trelvo::auth::Token token;
    Region region;
  };

  std::variant<ConfigDir, WorkspaceDir, Token> form;
};

struct DeviceSessionStrategyConfig {
  std::optional<Url> base_url;  // the token service, instead of OM_OTS_HOST / the session's
  ProfileSource source;
  std::shared_ptr<HttpTransport> transport;  // none: the context's, else a new HTTPS transport
};

class DeviceSessionStrategy {
 public:
  using Engine = AutoRefresh<DeviceSessionRefresher, NoopTokenStore>;

  // DeviceSessionStrategy::from_profile. ConfigDir: the current workspace's directory
  // (StoreError when it cannot be resolved), then from_workspace_dir. Token: base_url, else
  // OM_OTS_HOST (InvalidUrl) over the region's address (built in any case:
  // UnsupportedRegion); the token's region and client_id become the given ones. Reads files
  // and the environment; any thread.
  static Result<DeviceSessionStrategy> from_profile(DeviceSessionStrategyConfig config,
                                                    const StrategyContext& context);

  // The session of `workspace_dir`/auth.json (StoreError when it cannot be loaded;
  // NotAuthenticated without region, then without client_id). Base address: `base_url`, else
  // OM_OTS_HOST (InvalidUrl) over the `iss` claim of the stored access token; the claims are
  // decoded (InvalidToken) and `iss` parsed (InvalidUrl) even when OM_OTS_HOST is set.
  static Result<DeviceSessionStrategy> from_workspace_dir(
      const std::filesystem::path& workspace_dir, std::optional<Url> base_url,
      std::shared_ptr<HttpTransport> transport, const StrategyContext& context);

  // The engine's token as it is: no workspace check.
  boost::asio::awaitable<Result<DecodedToken>> get_token() { return engine_->get_token(); }

  // What get_token would answer at once from the cache: the engine's fresh cached token, or
  // null. Any thread, no lock, no task.
  std::shared_ptr<const DecodedToken> fresh_cached_token() const { return engine_->fresh_cached(); }

 private:
  explicit DeviceSessionStrategy(std::unique_ptr<Engine> engine) : engine_(std::move(engine)) {}

  // Behind a pointer: the engine's lock and notifier stay where they are when the strategy
  // moves (before any call).
  std::unique_ptr<Engine> engine_;
};

}  // namespace trelvo::auth
