// DeviceSessionRefresher: the auto-refresh engine's Refresher for device sessions. It trades
// the session's refresh token for a new session with the refresh_token grant at the token
// service's oauth/token endpoint.
//
// With a profile directory, every refresh runs under the profile's cross-process lock
// (.auth.json.lock, taken on the blocking pool): it re-reads auth.json first, takes over
// without a request a session that another process or strategy object refreshed meanwhile, and
// writes the new session back before the lock is released. Without one (a session given
// directly) it touches no file.
//
// Owned by one strategy's engine: take_credential and restore_credential run under the
// engine's state lock, refresh is awaited by the one caller that owns the refresh in flight.
// The transport is shared and may serve other requests meanwhile. Refresh tokens are secrets
// and live in wiped buffers.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "error.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "token.hpp"
#include "transport.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

class DeviceSessionRefresher {
 public:
  // The refresh token, moved out of the cached token for the length of a refresh.
  using Credential = SecretString;

  // DeviceSessionRefresher::new. `base_url`'s path ends in '/'; `region` is the written form
  // ("eu-west-1.aws"). `blocking` is where the profile lock is waited for.
  DeviceSessionRefresher(std::optional<std::filesystem::path> profile_dir, Url base_url,
                         std::string client_id, std::string region,
                         std::optional<std::string> device_instance_id,
                         std::shared_ptr<HttpTransport> transport,
                         boost::asio::any_io_executor blocking);

  // Moves the refresh token out of the cached token; none when nothing is cached or the token
  // has none. A session whose save failed after the token service had rotated the refresh
  // token (see refresh) replaces the cached token here first, and none is returned: the engine
  // then hands out that session while it is valid and refreshes it later.
  std::optional<Credential> take_credential(std::optional<Token>& slot);

  // Token::restore_refresh_token.
  void restore_credential(Token& token, Credential refresh_token) const {
    token.restore_refresh_token(std::move(refresh_token));
  }

  // The refresh_token grant with `refresh_token` (borrowed: the engine keeps it). With a
  // profile directory, under the profile lock, the session is re-read and taken over when
  // another holder rotated the refresh token, and the new session is saved before the lock is
  // released; the lock is released on every way out, also when the refresh is abandoned.
  // The form holds grant_type, client_id, refresh_token and, when known, device_instance_id,
  // in that order.
  boost::asio::awaitable<Result<Token>> refresh(const Credential& refresh_token);

 private:
  // A session the token service issued whose save to auth.json failed, and the refresh token
  // that auth.json still holds, which the token service has already rotated away.
  struct UnsavedSession {
    std::optional<Token> session;               // until the engine caches it (take_credential)
    std::optional<SecretString> stale_in_file;  // until auth.json is written or taken over
  };

  // The refresh token of a session stored in auth.json differs from `refresh_token`, and it is
  // not the one this refresher knows the token service rotated away. Under the profile lock.
  bool stored_session_is_newer(const Token& stored, std::string_view refresh_token) const;
  // After a successful save or a take-over: auth.json holds no rotated-away session.
  void forget_stale_file();
  // After a failed save: `session` goes to the engine at the next take_credential, and
  // `in_file` (what auth.json still holds) is not taken over later.
  void keep_unsaved(Token session, std::optional<SecretString> in_file);

  std::optional<std::filesystem::path> profile_dir_;  // none: no lock, no re-read, no save
  Url base_url_;
  std::string client_id_;
  std::string region_;
  std::optional<std::string> device_instance_id_;
  std::shared_ptr<HttpTransport> transport_;  // never null
  boost::asio::any_io_executor blocking_;     // the blocking pool

  // unsaved_mu_ guards *unsaved_. Behind pointers so that the refresher can move into the
  // engine.
  std::unique_ptr<std::mutex> unsaved_mu_ = std::make_unique<std::mutex>();
  std::unique_ptr<UnsavedSession> unsaved_ = std::make_unique<UnsavedSession>();
};

}  // namespace trelvo::auth
