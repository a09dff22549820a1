#include "auto_strategy.hpp"

#include <cstdlib>
#include <utility>

#include "environment.hpp"
#include "text/unicode.hpp"
#include "token_store.hpp"

namespace trelvo::auth {
namespace {

// The access key in OM_CLIENT_ACCESS_KEY, read straight into a wiped buffer.
std::optional<SecretString> access_key_from_environment() {
  const char* value = std::getenv(kAccessKeyVariable);
  if (value == nullptr || !is_valid_utf8(value)) return std::nullopt;
  return SecretString(value);
}

Result<AutoStrategy> device_session(const Result<std::filesystem::path, TokenStoreError>& dir,
                                    const StrategyContext& context) {
  // Without a stored session there is nobody signed in; which store step failed is dropped.
  if (!dir) return unexpected(AuthError::not_authenticated());
  auto workspace = current_workspace_dir(*dir);
  if (!workspace || !profile_file_exists(*workspace, kAuthFileName)) {
    return unexpected(AuthError::not_authenticated());
  }
  auto strategy = DeviceSessionStrategy::from_profile(
      DeviceSessionStrategyConfig{.base_url = std::nullopt,
                                  .source = ProfileSource{ProfileSource::ConfigDir{*dir}},
                                  .transport = nullptr},
      context);
  if (!strategy) return unexpected(std::move(strategy).error());
  return AutoStrategy(std::move(*strategy));
}

}  // namespace

boost::asio::awaitable<Result<DecodedToken>> AutoStrategy::get_token() {
  if (auto* access_key = std::get_if<AccessKeyStrategy>(&inner_)) {
    co_return co_await access_key->get_token();
  }
  co_return co_await std::get<DeviceSessionStrategy>(inner_).get_token();
}

std::shared_ptr<const DecodedToken> AutoStrategy::fresh_cached_token() const {
  return std::visit([](const auto& inner) { return inner.fresh_cached_token(); }, inner_);
}

AutoStrategyBuilder& AutoStrategyBuilder::with_access_key(SecretString access_key) {
  access_key_ = std::move(access_key);
  return *this;
}

Result<void> AutoStrategyBuilder::with_workspace_orn(std::string_view text) {
  auto orn = Orn::parse(text);
  if (!orn) return unexpected(AuthError::invalid_orn(std::move(orn).error()));
  workspace_orn_ = ParsedOrn{std::move(*orn), std::string(text)};
  return {};
}

Result<AutoStrategy> AutoStrategyBuilder::detect(const StrategyContext& context) && {
  std::optional<SecretString> access_key = std::move(access_key_);
  if (!access_key) access_key = access_key_from_environment();

  std::optional<ParsedOrn> workspace_orn = std::move(workspace_orn_);
  if (!workspace_orn) {
    if (auto text = unicode_env(kWorkspaceOrnVariable)) {
      auto orn = Orn::parse(*text);
      if (!orn) return unexpected(AuthError::invalid_orn(std::move(orn).error()));
      workspace_orn = ParsedOrn{std::move(*orn), std::move(*text)};
    }
  }

  // Resolved before the choice; only the device session uses it.
  auto dir = config_dir();

  if (!access_key) return device_session(dir, context);
  if (!workspace_orn) return unexpected(AuthError::missing_workspace_orn());
  auto strategy = AccessKeyStrategy::create(workspace_orn->text, std::move(*access_key), context);
  if (!strategy) return unexpected(std::move(strategy).error());
  return AutoStrategy(std::move(*strategy));
}

}  // namespace trelvo::auth
