/*
 * Loads, creates and saves the device-binding files through the profile file helpers.
 * load_or_create_device_identity reads first and turns to new_device_identity only when the file
 * is missing, so later calls find the identity that the first one wrote. save_secret_key_file has
 * no read step: it renders a StoredClientKey and writes it over what was there. Operating-system
 * error codes from making an identity become Io errors on the way out.
 */
#include "profile/device_files.hpp"

#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <span>

#include "json/json_writer.hpp"
#include "profile/file_io.hpp"
#include "text/base64.hpp"
#include "text/utf8_lossy.hpp"
#include "token_store.hpp"

namespace trelvo::auth {

SecretString StoredClientKey::to_pretty_json() const {
  const SecretString key = base64_encode_standard(client_key.bytes());
  // The pretty layout adds 77 characters to the key: 36 for the UUID and 41 for names, quotes,
  // spaces and line feeds. A 32-byte key is 44 characters in base64, giving 121 in a reservation
  // of 140. A new or longer field needs the 96 raised with it.
  SecretString out;
  // Room for the whole text up front, so that no growing buffer leaves a copy of the key.
  out.reserve(key.size() + 96);
  JsonObjectWriter<SecretString> object(out, JsonStyle::kPretty);
  object.string_field("client_id", client_id.to_string());
  object.string_field("client_key", key.reveal());
  object.finish();
  return out;
}

Result<std::string, std::error_code> computer_host_name() {
  // HOST_NAME_MAX is 64 on Linux; a larger buffer also holds names of other systems' limits.
  std::array<char, 256> buffer{};
  // The buffer starts zeroed and the call is offered one byte less than its size, so the last byte
  // stays NUL even when a long name fills the rest without a terminator.
  if (::gethostname(buffer.data(), buffer.size() - 1) != 0) {
    return unexpected(detail::last_os_error());
  }
  const std::size_t length = ::strnlen(buffer.data(), buffer.size());
  const SecretString text = detail::utf8_lossy(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer.data()), length));
  return std::string(text.reveal());
}

Result<DeviceIdentity, std::error_code> new_device_identity() {
  auto id = Uuid::random_v4();
  if (!id) return unexpected(id.error());
  auto name = computer_host_name();
  if (!name) return unexpected(name.error());
  return DeviceIdentity{.device_instance_id = *id, .device_name = std::move(*name)};
}

Result<DeviceIdentity, TokenStoreError> load_or_create_device_identity(
    const std::filesystem::path& config_dir) {
  auto text = detail::read_profile_file(config_dir, kDeviceFileName);
  if (text) {
    auto identity = DeviceIdentity::from_json(text->reveal());
    // Malformed content ends here instead of falling through to creation, so a damaged file does
    // not silently give the device a new identity.
    if (!identity) return unexpected(TokenStoreError::json(identity.error().to_string()));
    return std::move(*identity);
  }
  // Only a file that is not there is created; one that is there but unreadable stays as it is.
  if (text.error().kind() != TokenStoreErrorKind::NotFound) {
    return unexpected(std::move(text).error());
  }
  auto identity = new_device_identity();
  if (!identity) return unexpected(TokenStoreError::io(identity.error()));
  // The identity is returned only after it has been written; handing it out after a failed write
  // would let the next call invent a different one.
  if (auto written =
          detail::write_profile_file(config_dir, kDeviceFileName, identity->to_pretty_json());
      !written) {
    return unexpected(std::move(written).error());
  }
  return std::move(*identity);
}

Result<void, TokenStoreError> save_secret_key_file(const std::filesystem::path& workspace_dir,
                                                   const Uuid& client_id,
                                                   const SecretBytes& client_key) {
  // The struct owns its key bytes while the parameter is only borrowed, hence the clone; the
  // caller's key stays usable.
  const StoredClientKey stored{.client_id = client_id, .client_key = client_key.clone()};
  const SecretString text = stored.to_pretty_json();
  return detail::write_profile_file(workspace_dir, kSecretKeyFileName, text.reveal());
}

}  // namespace trelvo::auth
