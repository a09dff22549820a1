#include "device_code/mod.hpp"

#include <array>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

#include "device_code/device_code_answers.hpp"
#include "device_code/device_session_store.hpp"
#include "http/curl_transport.hpp"
#include "service_address.hpp"
#include "url/form_urlencoded.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {

namespace {

constexpr std::string_view kDeviceCodeGrant = "urn:ietf:params:oauth:grant-type:device_code";

Result<Url> join_endpoint(const Url& base, std::string_view path) {
  auto url = base.join(path);
  if (!url) return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  return std::move(*url);
}

}  // namespace

DeviceCodeFlow::DeviceCodeFlow(Url token_url, DeviceCodeConfig&& config,
                               DeviceCodeResponse&& answer)
    : token_url_(std::move(token_url)),
      client_id_(std::move(config.client_id)),
      device_code_(std::move(answer.device_code)),
      user_code_(std::move(answer.user_code)),
      verification_uri_(std::move(answer.verification_uri)),
      verification_uri_complete_(std::move(answer.verification_uri_complete)),
      config_path_(std::move(config.config_path)),
      device_identity_(std::move(config.device_identity)),
      expires_in_(answer.expires_in),
      region_(config.region) {}

boost::asio::awaitable<Result<DeviceCodeFlow>> DeviceCodeFlow::start(DeviceCodeConfig config,
                                                                     StrategyContext context) {
  auto base = choose_base_url(std::move(config.base_url), config.region);
  if (!base) co_return unexpected(std::move(base).error());
  const std::shared_ptr<HttpTransport> transport =
      resolve_transport(std::move(context.transport), context.io);
  auto code_url = join_endpoint(*base, "oauth/device/code");
  if (!code_url) co_return unexpected(std::move(code_url).error());

  std::string instance_id;
  std::vector<FormField> fields{{"client_id", config.client_id}};
  if (config.device_identity) {
    instance_id = config.device_identity->device_instance_id.to_string();
    fields.emplace_back("device_instance_id", instance_id);
    fields.emplace_back("device_name", config.device_identity->device_name);
  }
  TransportResult answer = co_await post_form(*transport, *code_url, fields);
  if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));
  auto record = read_device_code_answer(*answer);
  if (!record) co_return unexpected(std::move(record).error());

  // On failure the record, and with it the device code, is wiped here.
  auto token_url = join_endpoint(*base, "oauth/device/token");
  if (!token_url) co_return unexpected(std::move(token_url).error());
  co_return DeviceCodeFlow(std::move(*token_url), std::move(config), std::move(*record));
}

boost::asio::awaitable<Result<Token>> DeviceCodeFlow::poll_for_token(DeviceCodeFlow flow,
                                                                     StrategyContext context) {
  const std::shared_ptr<HttpTransport> transport =
      resolve_transport(std::move(context.transport), context.io);
  const std::shared_ptr<Timer> timer = context.timer_or_default();
  const std::shared_ptr<const Clock> clock = context.clock_or_default();
  std::chrono::steady_clock::duration interval = kDevicePollStartInterval;
  const auto deadline = detail::poll_deadline(timer->now(), flow.expires_in_);
  const std::array<FormField, 3> fields{{{"client_id", flow.client_id_},
                                         {"device_code", flow.device_code_.reveal()},
                                         {"grant_type", kDeviceCodeGrant}}};
  for (;;) {
    if (timer->now() >= deadline) co_return unexpected(AuthError::token_expired());
    PollWait wait;
    {
      // The answer, and the secrets in its body, are released before the wait.
      TransportResult answer = co_await post_form(*transport, flow.token_url_, fields);
      if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));
      auto step = read_device_token_answer(*answer, clock->now(), flow.session_fields());
      if (!step) co_return unexpected(std::move(step).error());
      if (auto* token = std::get_if<Token>(&*step)) {
        if (auto stored = store_device_session(flow.config_path_, *token); !stored) {
          co_return unexpected(std::move(stored).error());
        }
        co_return std::move(*token);
      }
      wait = std::get<PollWait>(*step);
    }
    if (wait == PollWait::SlowDown) interval += kDevicePollSlowDownStep;
    co_await timer->wait(interval);
  }
}

SessionFields DeviceCodeFlow::session_fields() const {
  SessionFields fields{.region = region_.written_form(),
                       .client_id = client_id_,
                       .device_instance_id = std::nullopt};
  if (device_identity_)
    fields.device_instance_id = device_identity_->device_instance_id.to_string();
  return fields;
}

PollForTokenResult PollForTokenResult::from_token(const Token& token, std::uint64_t now) {
  const std::uint64_t left = token.expires_at > now ? token.expires_at - now : 0;
  return {static_cast<double>(token.expires_at), static_cast<double>(left)};
}

namespace detail {

std::chrono::steady_clock::time_point poll_deadline(std::chrono::steady_clock::time_point now,
                                                    std::uint64_t lifetime_seconds) {
  using Point = std::chrono::steady_clock::time_point;
  const auto room = std::chrono::duration_cast<std::chrono::seconds>(Point::max() - now).count();
  if (room < 0 || lifetime_seconds >= static_cast<std::uint64_t>(room)) return Point::max();
  return now + std::chrono::seconds(static_cast<std::int64_t>(lifetime_seconds));
}

}  // namespace detail

}  // namespace trelvo::auth
