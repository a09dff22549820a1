/*
 * Exercises two JSON files of a profile in real temporary directories: the device identity, which
 * is created on first use and read afterwards, and the secret key file, which is written on
 * request. Results are judged from the disk, by exact bytes, permission bits and the number of
 * directory entries, as well as from the returned values. Each case of a table makes its own
 * TempConfigDir, so no file carries over from one case to the next.
 */
#include "profile/device_files.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <regex>
#include <string>

#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::read_whole_file;
using testing::TempConfigDir;

// The mask drops the file type bits of st_mode, so the result compares directly with values such
// as 0600. A failed stat is recorded without ending the test, and the zeroed struct then gives
// mode 0.
mode_t mode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Counts direct children, hidden ones included, so a leftover temporary file under any name raises
// the result.
std::size_t entries_in(const fs::path& dir) {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++n;
  return n;
}

TEST(DeviceIdentityFile, FirstUseWritesAVersion4IdentityPrivatelyInTheExactLayout) {
  TempConfigDir temp;
  const fs::path config = temp.path() / "nested" / "config";  // neither exists yet
  auto identity = load_or_create_device_identity(config);
  ASSERT_THAT(identity, IsOk());
  EXPECT_EQ(identity->device_name, *computer_host_name());

  const auto text = read_whole_file(config / kDeviceFileName);
  ASSERT_TRUE(text);
  // The fixed 4 and the [89ab] class pin the version and variant digits of a random UUID.
  // regex_match has to consume the whole text, so a trailing newline or a further field fails.
  const std::regex layout(
      "\\{\n  \"device_instance_id\": \"[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
      "[0-9a-f]{12}\",\n  \"device_name\": \"[^\"\n]*\"\n\\}");
  EXPECT_TRUE(std::regex_match(*text, layout)) << *text;
  EXPECT_EQ(*text, identity->to_pretty_json());
  EXPECT_EQ(mode_of(config / kDeviceFileName), 0600);
  EXPECT_EQ(mode_of(config), 0700);
  // The parent created on the way gets the same private mode as the config directory itself.
  EXPECT_EQ(mode_of(temp.path() / "nested"), 0700);
  EXPECT_EQ(entries_in(config), 1u);  // no temporary file left beside it

  // Later calls read the same identity and leave the file as it is.
  auto again = load_or_create_device_identity(config);
  ASSERT_THAT(again, IsOk());
  EXPECT_EQ(*again, *identity);
  EXPECT_EQ(read_whole_file(config / kDeviceFileName), text);
}

TEST(DeviceIdentityFile, ReadsEveryUuidFormAndNeverRewritesTheFile) {
  const struct {
    const char* name;
    const char* id;
  } kCases[] = {
      {"upper case", "0F6C2A58-8E4B-4C3D-9A1B-2C3D4E5F6A7B"},
      {"braced", "{0f6c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b}"},
      {"urn", "urn:uuid:0f6c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b"},
      {"simple", "0f6c2a588e4b4c3d9a1b2c3d4e5f6a7b"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempConfigDir temp;
    // Field order, spacing, the extra member and the final newline differ from the layout a new
    // file gets, so a rewrite would show in the byte comparison below.
    const std::string content =
        std::string("{\"device_name\":\"desk\",\n \"device_instance_id\": \"") + c.id +
        "\", \"extra\": [1]}\n";
    const fs::path file = temp.write_file(kDeviceFileName, content);
    // A file another tool made readable to all keeps working and keeps its mode.
    fs::permissions(file, fs::perms(0644));
    auto identity = load_or_create_device_identity(temp.path());
    ASSERT_THAT(identity, IsOk());
    EXPECT_EQ(identity->device_instance_id.to_string(), "0f6c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b");
    EXPECT_EQ(identity->device_name, "desk");
    EXPECT_EQ(read_whole_file(file), content);
    EXPECT_EQ(mode_of(file), 0644);
  }
}

TEST(DeviceIdentityFile, AnUnreadableFileIsReportedAndLeftUntouched) {
  const std::string id = "\"device_instance_id\":\"0f6c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b\"";
  const struct {
    const char* name;
    std::string content;
    TokenStoreErrorKind kind;
    const char* message;
  } kCases[] = {
      {"missing field", "{" + id + "}", TokenStoreErrorKind::Json,
       "JSON error: missing field `device_name` at line 1"},
      {"trailing text", "{" + id + ",\"device_name\":\"desk\"} x", TokenStoreErrorKind::Json,
       "JSON error: trailing characters at line 1"},
      {"bad identifier", R"({"device_instance_id":"0f6c2a58","device_name":"desk"})",
       TokenStoreErrorKind::Json, "UUID parsing failed"},
      {"empty", "", TokenStoreErrorKind::Json, "EOF while parsing a value"},
      {"not UTF-8", "{\"device_name\":\"d\xff\"}", TokenStoreErrorKind::Io, "UTF-8"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    TempConfigDir temp;
    const fs::path file = temp.write_file(kDeviceFileName, c.content);
    auto identity = load_or_create_device_identity(temp.path());
    ASSERT_FALSE(identity);
    EXPECT_EQ(identity.error().kind(), c.kind);
    EXPECT_THAT(identity.error().message(), HasSubstr(c.message));
    EXPECT_EQ(read_whole_file(file), c.content);
    // One entry means that the failed read left no second file beside the original.
    EXPECT_EQ(entries_in(temp.path()), 1u);
  }
  // A directory in its place cannot be read either, and stays a directory.
  TempConfigDir temp;
  fs::create_directory(temp.path() / kDeviceFileName);
  auto identity = load_or_create_device_identity(temp.path());
  ASSERT_FALSE(identity);
  EXPECT_EQ(identity.error().kind(), TokenStoreErrorKind::Io);
  EXPECT_TRUE(fs::is_directory(temp.path() / kDeviceFileName));
}

TEST(SecretKeyFile, WritesTheIdAndThePaddedKeyPrivately) {
  const Uuid id = *Uuid::parse("9F1C2A58-8E4B-4C3D-9A1B-2C3D4E5F6A7B");
  // The keys cover the base64 paddings: "k" is 0x6b, whose bits 011010 11 give the indexes 26 and
  // 48, hence aw==. The last key needs its explicit length because a plain literal would end at
  // the NUL. Its first three bytes split into 62, 63, 62, 63, so the + and / show the standard
  // alphabet, not the URL-safe one.
  const struct {
    std::string_view key;
    const char* base64;
  } kCases[] = {
      {"", ""},
      {"k", "aw=="},
      {"ke", "a2U="},
      {"key", "a2V5"},
      {std::string_view("\xfb\xff\xbf\0", 4), "+/+/AA=="},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.base64);
    TempConfigDir temp;
    const fs::path workspace = temp.path() / "workspaces" / "ZVATKW3VHMFG27DY";
    const SecretBytes key = SecretBytes::from_text(c.key);
    ASSERT_THAT(save_secret_key_file(workspace, id, key), IsOk());
    EXPECT_EQ(read_whole_file(workspace / kSecretKeyFileName),
              std::string("{\n  \"client_id\": \"9f1c2a58-8e4b-4c3d-9a1b-2c3d4e5f6a7b\",\n"
                          "  \"client_key\": \"") +
                  c.base64 + "\"\n}");
    EXPECT_EQ(mode_of(workspace / kSecretKeyFileName), 0600);
    EXPECT_EQ(mode_of(workspace), 0700);
    EXPECT_EQ(mode_of(temp.path() / "workspaces"), 0700);
  }
}

}  // namespace
}  // namespace trelvo::auth
