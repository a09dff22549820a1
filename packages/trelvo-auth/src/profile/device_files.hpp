// The two files that device binding owns: this device's identity, device.json in the
// configuration directory, and the key management client key of one workspace,
// secretkey.json in the workspace's directory.
//
//   device.json      {"device_instance_id": <lower-case hyphenated UUID>, "device_name": <host>}
//   secretkey.json   {"client_id": <lower-case hyphenated UUID>, "client_key": <base64>}
//
// Both are two-space pretty JSON without a line feed after the closing brace, written through
// atomic_write as files of mode 0600 in directories created with mode 0700 (the same as
// auth.json); a file that exists is read whatever its mode. device.json is created once and
// afterwards only read: one that exists but cannot be read is reported, never replaced.
// Synchronous free functions that block the calling thread; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "profile/token_store_error.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "service_records.hpp"
#include "text/uuid.hpp"

namespace trelvo::auth {

inline constexpr std::string_view kDeviceFileName = "device.json";
inline constexpr std::string_view kSecretKeyFileName = "secretkey.json";

// The content of secretkey.json.
struct StoredClientKey {
  Uuid client_id;          // the id of the create-client answer
  SecretBytes client_key;  // the decoded key bytes

  // The secretkey.json layout, the key in standard base64 with '=' padding.
  SecretString to_pretty_json() const;
};

// The identity in `config_dir`/device.json. When the file does not exist, a new identity (a
// random version-4 UUID and this computer's host name) is written there, creating the
// directory and its parents when missing, and returned. Errors: Io when the file exists but
// cannot be read (not UTF-8 included) or the new one cannot be made or written; Json when its
// content is not a DeviceIdentity. The file is left as it was on every failure.
Result<DeviceIdentity, TokenStoreError> load_or_create_device_identity(
    const std::filesystem::path& config_dir);

// Writes `workspace_dir`/secretkey.json, creating the directory and its parents when missing.
// Errors: InvalidFilename, Io.
Result<void, TokenStoreError> save_secret_key_file(const std::filesystem::path& workspace_dir,
                                                   const Uuid& client_id,
                                                   const SecretBytes& client_key);

// A new identity: a random version-4 UUID and computer_host_name().
Result<DeviceIdentity, std::error_code> new_device_identity();

// This computer's host name (gethostname), cut at its first NUL, invalid UTF-8 replaced by
// U+FFFD.
Result<std::string, std::error_code> computer_host_name();

}  // namespace trelvo::auth
