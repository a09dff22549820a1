#include "device_session_refresher.hpp"

#include <array>
#include <boost/asio/post.hpp>
#include <exception>
#include <string>
#include <utility>

#include "clock.hpp"
#include "oauth_answer.hpp"
#include "profile/profile_lock.hpp"
#include "runtime/one_shot.hpp"
#include "token_store.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {
namespace {

constexpr std::string_view kTokenPath = "oauth/token";

AuthError lock_task_failed(std::string_view description) {
  std::string text = "refresh lock task join failed: ";
  text += description;
  return AuthError::server_error(std::move(text));
}

// Waits for the profile lock on the blocking pool. The lock comes back through a one-shot
// channel instead of by resuming this coroutine from the pool: when the refresh is abandoned
// while the acquisition still waits, its receiver goes away with it, and the lock that the
// task obtains afterwards is released at once by the failed send.
boost::asio::awaitable<Result<ProfileLock>> lock_profile(boost::asio::any_io_executor pool,
                                                         const std::filesystem::path& dir) {
  auto [sender, receiver] = OneShot<Result<ProfileLock>>::create();
  boost::asio::post(pool, [sender = std::move(sender), dir]() mutable {
    try {
      auto lock = ProfileLock::acquire(dir);
      if (lock) {
        sender.send(std::move(*lock));
        return;
      }
      std::string text = "failed to acquire refresh lock: ";
      text += lock.error().message();
      sender.send(unexpected(AuthError::server_error(std::move(text))));
    } catch (const std::exception& e) {
      sender.send(unexpected(lock_task_failed(e.what())));
    } catch (...) {
      sender.send(unexpected(lock_task_failed("task panicked")));
    }
  });
  auto outcome = co_await receiver.receive();
  // The task was dropped without running (the pool stopped).
  if (!outcome) co_return unexpected(lock_task_failed("task was cancelled"));
  co_return std::move(*outcome);
}

}  // namespace

DeviceSessionRefresher::DeviceSessionRefresher(std::optional<std::filesystem::path> profile_dir,
                                               Url base_url, std::string client_id,
                                               std::string region,
                                               std::optional<std::string> device_instance_id,
                                               std::shared_ptr<HttpTransport> transport,
                                               boost::asio::any_io_executor blocking)
    : profile_dir_(std::move(profile_dir)),
      base_url_(std::move(base_url)),
      client_id_(std::move(client_id)),
      region_(std::move(region)),
      device_instance_id_(std::move(device_instance_id)),
      transport_(std::move(transport)),
      blocking_(std::move(blocking)) {}

std::optional<DeviceSessionRefresher::Credential> DeviceSessionRefresher::take_credential(
    std::optional<Token>& slot) {
  {
    std::lock_guard lock(*unsaved_mu_);
    if (unsaved_->session) {
      slot = std::move(unsaved_->session);  // the superseded session is wiped
      unsaved_->session.reset();
      return std::nullopt;
    }
  }
  if (!slot || !slot->refresh_token) return std::nullopt;
  Credential credential = std::move(*slot->refresh_token);
  slot->refresh_token.reset();
  return credential;
}

bool DeviceSessionRefresher::stored_session_is_newer(const Token& stored,
                                                     std::string_view refresh_token) const {
  if (!stored.refresh_token || stored.refresh_token->reveal() == refresh_token) return false;
  std::lock_guard lock(*unsaved_mu_);
  // After a failed save auth.json still holds the session this object replaced; its refresh
  // token is spent, so taking it over would only get the grant revoked.
  return !unsaved_->stale_in_file ||
         unsaved_->stale_in_file->reveal() != stored.refresh_token->reveal();
}

void DeviceSessionRefresher::forget_stale_file() {
  std::lock_guard lock(*unsaved_mu_);
  unsaved_->stale_in_file.reset();
}

void DeviceSessionRefresher::keep_unsaved(Token session, std::optional<SecretString> in_file) {
  std::lock_guard lock(*unsaved_mu_);
  unsaved_->session = std::move(session);
  if (in_file) unsaved_->stale_in_file = std::move(in_file);
}

boost::asio::awaitable<Result<Token>> DeviceSessionRefresher::refresh(
    const Credential& refresh_token) {
  // Held from before the re-read until the new session is written; released when this frame
  // ends, however it ends (also when it is destroyed while suspended).
  std::optional<ProfileLock> lock;
  // The refresh token auth.json held under the lock.
  std::optional<SecretString> in_file;
  if (profile_dir_) {
    Result<ProfileLock> locked = co_await lock_profile(blocking_, *profile_dir_);
    if (!locked) co_return unexpected(std::move(locked).error());
    lock.emplace(std::move(*locked));
    // An unreadable file is no reason not to refresh.
    auto stored = load_token_file(*profile_dir_, kAuthFileName);
    if (stored && stored_session_is_newer(*stored, refresh_token.reveal())) {
      forget_stale_file();
      co_return std::move(*stored);  // another holder refreshed it: no request
    }
    if (stored && stored->refresh_token) in_file = std::move(stored->refresh_token);
  }

  auto url = base_url_.join(kTokenPath);
  if (!url) co_return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  std::array<FormField, 4> fields{{
      {"grant_type", "refresh_token"},
      {"client_id", client_id_},
      {"refresh_token", refresh_token.reveal()},
      {"device_instance_id", device_instance_id_ ? *device_instance_id_ : std::string_view()},
  }};
  const std::size_t count = device_instance_id_ ? 4 : 3;
  TransportResult answer =
      co_await post_form(*transport_, *url, std::span<const FormField>(fields.data(), count));
  if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));

  // New sessions are stamped with the system clock, whatever clock the engine runs on.
  Result<Token> session =
      read_oauth_token_answer(*answer, OAuthEndpoint::kToken, SystemClock{}.now(),
                              SessionFields{region_, client_id_, device_instance_id_});
  if (!session || !profile_dir_) co_return session;
  if (auto saved = save_token_file(*profile_dir_, *session); !saved) {
    // The token service has already rotated the refresh token: dropping the new session here
    // would lose it for good. The caller still learns that it could not be saved.
    keep_unsaved(std::move(*session), std::move(in_file));
    co_return unexpected(AuthError::store_error(std::move(saved).error()));
  }
  forget_stale_file();
  co_return session;
}

}  // namespace trelvo::auth
