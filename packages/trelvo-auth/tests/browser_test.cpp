#include "device_code/browser.hpp"

#include <gmock/gmock.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using testing::read_whole_file;
using testing::ScopedEnvVar;
using testing::TempDir;

// A stand-in launcher, first on PATH: it records its argument count, its first argument and
// where its standard streams lead, then exits with $FAKE_STATUS.
class FakeLauncher {
 public:
  FakeLauncher() {
    const auto script = bin_.write_file(kBrowserLauncher,
                                        "#!/bin/sh\n"
                                        "printf '%s' \"$#\" > \"$RECORD/argc\"\n"
                                        "printf '%s' \"$1\" > \"$RECORD/argv1\"\n"
                                        "s=$(readlink /proc/$$/fd/0 /proc/$$/fd/1 /proc/$$/fd/2)\n"
                                        "printf '%s' \"$s\" > \"$RECORD/streams\"\n"
                                        "echo noise; echo noise >&2\n"
                                        "exit \"${FAKE_STATUS:-0}\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  }

  std::filesystem::path record(const char* name) const { return record_.path() / name; }

 private:
  TempDir bin_;
  TempDir record_;
  ScopedEnvVar path_{"PATH", bin_.path().string() + ":/usr/bin:/bin"};
  ScopedEnvVar record_variable_{"RECORD", record_.path().string()};
  ScopedEnvVar status_{"FAKE_STATUS", std::nullopt};
};

TEST(OpenInBrowser, PassesTheAddressAsOneUnchangedArgumentWithoutAShell) {
  FakeLauncher launcher;
  TempDir scratch;
  const std::string marker = (scratch.path() / "ran").string();
  const std::string address = "https://ots.example/device?user_code=A B&x=\"%41%\"&y=$(touch " +
                              marker + ")`touch " + marker + "`;touch " + marker + " $HOME";
  EXPECT_TRUE(open_in_browser(address));
  EXPECT_EQ(read_whole_file(launcher.record("argc")), "1");
  EXPECT_EQ(read_whole_file(launcher.record("argv1")), address);
  EXPECT_EQ(read_whole_file(launcher.record("streams")), "/dev/null\n/dev/null\n/dev/null");
  EXPECT_FALSE(std::filesystem::exists(marker));
}

TEST(OpenInBrowser, IsFalseUnlessTheLauncherExitsWithZero) {
  FakeLauncher launcher;
  ScopedEnvVar status("FAKE_STATUS", "1");
  EXPECT_FALSE(open_in_browser("https://ots.example/device"));
  EXPECT_EQ(read_whole_file(launcher.record("argv1")), "https://ots.example/device");
}

TEST(OpenInBrowser, IsFalseWithoutALauncher) {
  TempDir empty;
  ScopedEnvVar path("PATH", empty.path().string());
  EXPECT_FALSE(open_in_browser("https://ots.example/device"));
  EXPECT_FALSE(open_in_browser(std::string("https://a\0b", 11)));
}

}  // namespace
}  // namespace trelvo::auth
