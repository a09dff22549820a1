/*
 * ProfileLock is tested as an exclusive lock on a file in a directory, between holders in one
 * process and between processes. The blocking tests share a pattern: a second acquire starts on
 * its own thread, is seen to be still waiting after kStillBlocked, and must finish within kTimeout
 * once the holder lets go. The lock file is expected to stay empty.
 */
#include "profile/profile_lock.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <thread>

#include "support/child_process.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::exited_successfully;
using testing::IsOk;
using testing::TempDir;

// An upper bound that only a failing test uses up; a wait ends as soon as its event happens.
constexpr auto kTimeout = 20s;
// How long a blocked acquire is watched to show it does not return early. A failure of this
// check is a real fault; a pass on a slow machine proves a little less.
constexpr auto kStillBlocked = 200ms;

// Runs ProfileLock::acquire on a thread of its own, as the blocking pool does. The thread is
// detached so that a test whose acquire never returns fails instead of hanging.
std::future<Result<ProfileLock, TokenStoreError>> acquire_async(const fs::path& dir) {
  auto promise = std::make_shared<std::promise<Result<ProfileLock, TokenStoreError>>>();
  auto future = promise->get_future();
  // The thread may outlive both this function and the test, so it copies the path and shares
  // ownership of the promise instead of referring to locals.
  std::thread([promise, dir] { promise->set_value(ProfileLock::acquire(dir)); }).detach();
  return future;
}

std::uintmax_t lock_file_size(const fs::path& dir) {
  return fs::file_size(ProfileLock::lock_file_path(dir));
}

TEST(ProfileLock, CreatesThePrivateDirectoryAndAnEmptyLockFile) {
  TempDir dir;
  // None of the folders below the temporary one exist yet, so acquire has to create the parents as
  // well.
  const fs::path workspace = dir.path() / "config" / "workspaces" / "ZVATKW3VHMFG27DY";
  auto lock = ProfileLock::acquire(workspace);
  ASSERT_THAT(lock, IsOk());
  EXPECT_TRUE(lock->held());
  EXPECT_EQ(ProfileLock::lock_file_path(workspace), workspace / ".auth.json.lock");
  struct stat st {};
  ASSERT_EQ(::stat(ProfileLock::lock_file_path(workspace).c_str(), &st), 0);
  // The mask drops the file type bits, leaving the permissions: the owner alone may read and write
  // the file, and 0700 below gives the owner alone access to the directory.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(workspace.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  lock->release();
  EXPECT_FALSE(lock->held());
  lock->release();  // a second release does nothing

  // Acquiring again reuses the file, which stays empty.
  ASSERT_THAT(ProfileLock::acquire(workspace), IsOk());
  EXPECT_EQ(lock_file_size(workspace), 0u);
  // One entry means that acquiring and releasing leave nothing behind except the lock file.
  EXPECT_EQ(std::distance(fs::directory_iterator(workspace), fs::directory_iterator()), 1);
}

TEST(ProfileLock, ReportsIoWhenTheDirectoryCannotBeCreated) {
  TempDir dir;
  const fs::path file = dir.write_file("plain-file", "x");
  // The parent is a plain file, so creating a directory below it fails with ENOTDIR, and that
  // system code must survive in the error.
  const auto lock = ProfileLock::acquire(file / "workspace");
  ASSERT_FALSE(lock.has_value());
  EXPECT_EQ(lock.error().kind(), TokenStoreErrorKind::Io);
  EXPECT_EQ(lock.error().os_error(), std::error_code(ENOTDIR, std::system_category()));
}

// The lock has to belong to the individual open and not to the process. Classic POSIX record locks
// would grant the second acquire here, as they do not conflict within one process.
TEST(ProfileLock, TwoHoldersInOneProcessExcludeEachOther) {
  TempDir dir;
  auto first = ProfileLock::acquire(dir.path());
  ASSERT_THAT(first, IsOk());
  auto second = acquire_async(dir.path());
  EXPECT_EQ(second.wait_for(kStillBlocked), std::future_status::timeout)
      << "a second open in the same process was granted the lock";
  // Released explicitly, since the object itself lives to the end of the test.
  first->release();
  ASSERT_EQ(second.wait_for(kTimeout), std::future_status::ready);
  EXPECT_THAT(second.get(), IsOk());
}

TEST(ProfileLock, MoveAssignmentReleasesTheLockItReplaces) {
  TempDir first_dir;
  TempDir second_dir;
  auto lock = ProfileLock::acquire(first_dir.path());
  ASSERT_THAT(lock, IsOk());
  {
    auto other = ProfileLock::acquire(second_dir.path());
    ASSERT_THAT(other, IsOk());
    *lock = std::move(*other);
  }  // the moved-from lock is dropped here and must not release what it gave away
  // The first directory must be free although the lock object is still alive, because it now holds
  // the second directory, as the blocked acquire further down shows.
  auto first_again = acquire_async(first_dir.path());
  ASSERT_EQ(first_again.wait_for(kTimeout), std::future_status::ready);
  EXPECT_THAT(first_again.get(), IsOk());

  auto second_again = acquire_async(second_dir.path());
  EXPECT_EQ(second_again.wait_for(kStillBlocked), std::future_status::timeout);
  lock->release();
  ASSERT_EQ(second_again.wait_for(kTimeout), std::future_status::ready);
  EXPECT_THAT(second_again.get(), IsOk());
}

// The parameter is true when the holder is killed and false when it is asked to release.
class ProfileLockAcrossProcesses : public ::testing::TestWithParam<bool> {};

TEST_P(ProfileLockAcrossProcesses, AcquireWaitsUntilTheHolderLetsGo) {
  const bool kill_holder = GetParam();
  TempDir dir;
  auto holder = ChildProcess::spawn(TRELVO_PROFILE_STORE_HELPER, {"hold-lock", dir.path()});
  // The helper prints this line once it has the lock; contending earlier could let the test win
  // the race.
  ASSERT_EQ(holder.read_line(kTimeout), "locked");
  EXPECT_EQ(lock_file_size(dir.path()), 0u);

  auto waiting = acquire_async(dir.path());
  EXPECT_EQ(waiting.wait_for(kStillBlocked), std::future_status::timeout)
      << "acquired while another process held the lock";
  if (kill_holder) {
    // SIGKILL cannot be caught, so the holder runs no clean-up code and the lock has to vanish
    // with the process.
    holder.kill(SIGKILL);
  } else {
    // The end of its input tells the helper to release, which it confirms with a line.
    holder.close_input();
    EXPECT_EQ(holder.read_line(kTimeout), "released");
  }
  const auto status = holder.wait(kTimeout);
  ASSERT_TRUE(status.has_value());
  // Compares two truths: a killed holder must have ended by SIGKILL, and a released one must not
  // have.
  EXPECT_EQ(kill_holder, WIFSIGNALED(*status) && WTERMSIG(*status) == SIGKILL);
  if (!kill_holder) {
    EXPECT_TRUE(exited_successfully(*status));
  }

  ASSERT_EQ(waiting.wait_for(kTimeout), std::future_status::ready)
      << "the lock outlived its holder";
  EXPECT_THAT(waiting.get(), IsOk());
  EXPECT_EQ(lock_file_size(dir.path()), 0u);
}

// Bool() runs the test with both values, and the lambda gives each run a readable suffix.
INSTANTIATE_TEST_SUITE_P(ReleasedOrKilled, ProfileLockAcrossProcesses, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Killed" : "Released"; });

}  // namespace
}  // namespace trelvo::auth
