#include "device_code/device_session_store.hpp"

#include <utility>

#include "decoded_token.hpp"
#include "error.hpp"
#include "token_store.hpp"

namespace trelvo::auth {

Result<void> store_device_session(const std::optional<std::filesystem::path>& config_path,
                                  const Token& token) {
  auto config = config_dir(config_path);
  if (!config) return unexpected(AuthError::store_error(std::move(config).error()));
  auto workspace = workspace_from_jwt(token.access_token.reveal());
  if (!workspace) return unexpected(std::move(workspace).error());
  auto directory = workspace_dir(*config, workspace->view());
  if (!directory) return unexpected(AuthError::store_error(std::move(directory).error()));
  if (auto saved = save_token_file(*directory, token); !saved) {
    return unexpected(AuthError::store_error(std::move(saved).error()));
  }
  if (auto current = set_current_workspace(*config, workspace->view()); !current) {
    return unexpected(AuthError::store_error(std::move(current).error()));
  }
  return {};
}

}  // namespace trelvo::auth
