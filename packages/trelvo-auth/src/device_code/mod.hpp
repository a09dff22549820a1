// DeviceCodeFlow: one started OAuth device authorisation against the token service, and the
// polling that finishes it by storing the person's session.
//
// start() asks oauth/device/code for a device code; the add-on shows the user code and the
// verification addresses and moves the flow into its DeviceCodeResult. poll_for_token()
// consumes the flow: it asks oauth/device/token at an interval that starts at 5 seconds and
// grows by 5 seconds with each slow_down, until a token arrives, the service refuses, or the
// code's lifetime (counted on the monotonic clock from the start of polling) has passed. The
// session is then written as auth.json of the workspace its access token names, and that
// workspace becomes the current one.
//
// A flow holds no HTTP client: the start and each polling build their own from the context
// (or use the context's transport). It is move-only; its device code is a secret, wiped when
// the flow is released. Both operations are tasks on the runtime; waits are runtime timers and
// hold no thread. The profile writes of the polling are short blocking file operations on the
// task's own thread; the cross-process profile lock is not taken.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "error.hpp"
#include "identifiers.hpp"
#include "oauth_answer.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "service_records.hpp"
#include "strategy_context.hpp"
#include "token.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

inline constexpr std::chrono::seconds kDevicePollStartInterval{5};
inline constexpr std::chrono::seconds kDevicePollSlowDownStep{5};

struct DeviceCodeConfig {
  Region region;
  std::string client_id;
  std::optional<Url> base_url;                       // before OM_OTS_HOST and the region's
  std::optional<std::filesystem::path> config_path;  // none: config_dir()
  std::optional<DeviceIdentity> device_identity;     // none: sent and stored by nobody
};

class DeviceCodeFlow {
 public:
  // One request to <base>oauth/device/code with the form client_id (then device_instance_id
  // and device_name when the config has an identity). Base address: base_url, else
  // OM_OTS_HOST (a malformed one fails), else the region's address, which is built in any case
  // (UnsupportedRegion). Answers are read by read_device_code_answer; a failed send is
  // RequestError.
  static boost::asio::awaitable<Result<DeviceCodeFlow>> start(DeviceCodeConfig config,
                                                              StrategyContext context);

  // Polls until the session is stored (yields the stored Token) or the flow fails. The local
  // deadline is tested before every request, the first included (so expires_in 0 sends
  // nothing): TokenExpired. A wait is never shortened to fit the deadline. A lifetime too long
  // for the monotonic clock means no local deadline; a token lifetime that would carry
  // expires_at past 64 bits stores the largest expiry.
  static boost::asio::awaitable<Result<Token>> poll_for_token(DeviceCodeFlow flow,
                                                              StrategyContext context);

  const Url& token_url() const noexcept { return token_url_; }
  const std::string& client_id() const noexcept { return client_id_; }
  const std::string& user_code() const noexcept { return user_code_; }
  const std::string& verification_uri() const noexcept { return verification_uri_; }
  const std::string& verification_uri_complete() const noexcept {
    return verification_uri_complete_;
  }
  std::uint64_t expires_in() const noexcept { return expires_in_; }  // seconds
  Region region() const noexcept { return region_; }

 private:
  DeviceCodeFlow(Url token_url, DeviceCodeConfig&& config, DeviceCodeResponse&& answer);

  // What the stored session takes from the flow: region, client identifier, device identity.
  SessionFields session_fields() const;

  Url token_url_;  // <base>oauth/device/token
  std::string client_id_;
  SecretString device_code_;
  std::string user_code_;
  std::string verification_uri_;
  std::string verification_uri_complete_;
  std::optional<std::filesystem::path> config_path_;
  std::optional<DeviceIdentity> device_identity_;
  std::uint64_t expires_in_ = 0;
  Region region_;
};

// What a successful pollForToken hands to JavaScript: the stored expiry, and the seconds left
// until it at `now` (never below 0), both as numbers.
struct PollForTokenResult {
  double expires_at = 0;
  double expires_in = 0;

  static PollForTokenResult from_token(const Token& token, std::uint64_t now);
};

namespace detail {

// now + lifetime on the monotonic clock, or the clock's largest point when that cannot be
// represented.
std::chrono::steady_clock::time_point poll_deadline(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t lifetime_seconds);

}  // namespace detail

}  // namespace trelvo::auth
