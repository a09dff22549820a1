/*
 * Checks atomic_write, together with temporary_path_for and rename_with_retries, for one promise:
 * a reader finds the old or the new content in full, and a write that returns leaves no temporary
 * behind. Simple cases run in this process and compare content and directory listing afterwards.
 * Cases that need a size limit, another user, competing processes or a kill run a helper program
 * as a child and read a line of its output. Waits for children have time limits, so a stuck child
 * fails its test.
 */
#include "profile/atomic_file.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "support/child_process.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"
#include "support/written_content.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using ::testing::ElementsAre;
using testing::exited_successfully;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::read_whole_file;
using ::testing::StartsWith;
using testing::TempDir;

// An upper bound for a stuck child, not an expected duration. The writers of the concurrency test
// get 60 s each instead.
constexpr auto kChildTimeout = 20s;

// The names in `dir`, sorted.
std::vector<std::string> entries(const fs::path& dir) {
  // directory_iterator gives no particular order, so the set makes the listings comparable. It
  // does list dot files, which matters because the temporaries start with a dot.
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return {names.begin(), names.end()};
}

// The build must define this macro as the helper program's path; the file does not compile without
// it.
std::string helper() { return TRELVO_PROFILE_STORE_HELPER; }

TEST(AtomicWrite, TemporaryNamesStandBesideTheTargetAndDifferEachTime) {
  // After the pid come 32 hex digits, 12 + 1 + 3 + 1 + 15, in the form of a random UUID without
  // hyphens: the fixed 4 is the version digit, and [89ab] is the variant digit.
  const std::regex pattern("\\.auth\\.json\\.tmp\\." + std::to_string(::getpid()) +
                           "\\.[0-9a-f]{12}4[0-9a-f]{3}[89ab][0-9a-f]{15}");
  const auto first = detail::temporary_path_for("/cfg/ws/auth.json");
  const auto second = detail::temporary_path_for("/cfg/ws/auth.json");
  ASSERT_THAT(first, IsOk());
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(first->parent_path(), fs::path("/cfg/ws"));
  EXPECT_TRUE(std::regex_match(first->filename().string(), pattern)) << *first;
  EXPECT_NE(*first, *second);
  EXPECT_EQ(detail::temporary_path_for("auth.json")->parent_path(), fs::path())
      << "a bare name is replaced in the current directory";
}

TEST(AtomicWrite, RefusesTargetsWithoutParentOrFileName) {
  struct Case {
    fs::path target;
    const char* message;
  };
  // The rows differ from what std::filesystem reports: "/" is its own parent_path(), and "." and
  // ".." are ordinary filename() results, yet all are refused. "/tmp/dir/" does have an empty
  // filename().
  const Case kCases[] = {
      {"/", "I/O error: target path has no parent directory"},
      {"", "I/O error: target path has no parent directory"},
      {"/tmp/..", "I/O error: target path has no file name"},
      {"/tmp/.", "I/O error: target path has no file name"},
      {"/tmp/dir/", "I/O error: target path has no file name"},
      {"/tmp/not-utf8-\xff", "I/O error: target path has no file name"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.target);
    const auto result = atomic_write(c.target, "x");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TokenStoreErrorKind::Io);
    EXPECT_EQ(result.error().message(), c.message);
  }
}

TEST(AtomicWrite, ReplacesTheTargetWithOwnerOnlyPermissions) {
  TempDir dir;
  const fs::path target = dir.write_file("auth.json", "old");
  // The old file starts out readable by everyone, so the 0600 found at the end cannot have been
  // carried over from it.
  fs::permissions(target, fs::perms(0644));
  ASSERT_THAT(atomic_write(target, "new content"), IsOk());
  EXPECT_EQ(read_whole_file(target), "new content");
  // Covers two edge cases at once: the target does not exist yet, and empty content gives an empty
  // file, not an error.
  ASSERT_THAT(atomic_write(dir.path() / "device.json", ""), IsOk());
  EXPECT_EQ(read_whole_file(dir.path() / "device.json"), "");
  EXPECT_THAT(entries(dir.path()), ElementsAre("auth.json", "device.json"));
  struct stat st {};
  ASSERT_EQ(::stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST(AtomicWrite, FailuresLeaveTheTargetUnchangedAndNothingBehind) {
  TempDir dir;
  const fs::path target = dir.write_file("auth.json", "old");
  fs::create_directory(dir.path() / "a-directory");
  dir.write_file("a-directory/keep", "x");
  const std::string longest_name(255, 'n');  // NAME_MAX: the temporary's name cannot fit
  const fs::path long_target = dir.write_file(longest_name, "old");
  const std::vector<std::string> before = entries(dir.path());

  struct Case {
    const char* name;
    fs::path target;
    int os_error;
  };
  // Each row fails for a different reason. On Linux, renaming a file onto a directory gives
  // EISDIR. The last target can exist at 255 bytes, but its temporary adds a dot, ".tmp.", the
  // pid, another dot and 32 digits, so at least 40 more.
  const Case kCases[] = {
      {"missing directory", dir.path() / "missing" / "auth.json", ENOENT},
      {"a file on the path", target / "auth.json", ENOTDIR},
      {"target is a directory", dir.path() / "a-directory", EISDIR},
      {"file name at the length limit", long_target, ENAMETOOLONG},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto result = atomic_write(c.target, "new content");
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind(), TokenStoreErrorKind::Io);
    EXPECT_EQ(result.error().os_error(), std::error_code(c.os_error, std::system_category()));
    EXPECT_THAT(result.error().message(), StartsWith("I/O error: "));
    EXPECT_EQ(entries(dir.path()), before);
    EXPECT_THAT(entries(dir.path() / "a-directory"), ElementsAre("keep"));
    EXPECT_EQ(read_whole_file(target), "old");
    EXPECT_EQ(read_whole_file(long_target), "old");
  }
}

TEST(AtomicWrite, AFailedWriteDeletesThePartialTemporary) {
  TempDir dir;
  const fs::path target = dir.write_file("auth.json", "old");
  // A file size limit binds a whole process, so the write that runs into it happens in a child.
  // The number in its message is Linux's.
  auto child = ChildProcess::spawn(helper(), {"write-limited", target.string(), "4096"});
  const auto outcome = child.read_line(kChildTimeout);
  ASSERT_TRUE(child.wait(kChildTimeout).has_value());
  EXPECT_THAT(outcome, ::testing::Optional(HasSubstr("(os error 27)"))) << "EFBIG";
  EXPECT_EQ(read_whole_file(target), "old");
  EXPECT_THAT(entries(dir.path()), ElementsAre("auth.json"));
}

TEST(AtomicWrite, AnUnwritableDirectoryLeavesTheTargetUnchanged) {
  TempDir dir;
  const fs::path sub = dir.path() / "read-only";
  fs::create_directory(sub);
  const fs::path target = dir.write_file("read-only/auth.json", "old");
  // The other user must be able to pass through the parent directory. If it could not, EACCES
  // would come from there, and the test would pass without reaching the read-only directory.
  fs::permissions(dir.path(), fs::perms(0755));
  fs::permissions(sub, fs::perms(0555));
  // As root the helper drops to user nobody, for whom the mode bits count.
  auto child = ChildProcess::spawn(helper(), {"write-unprivileged", target.string()});
  const auto outcome = child.read_line(kChildTimeout);
  ASSERT_TRUE(child.wait(kChildTimeout).has_value());
  EXPECT_THAT(outcome, ::testing::Optional(HasSubstr("(os error 13)"))) << "EACCES";
  EXPECT_EQ(read_whole_file(target), "old");
  EXPECT_THAT(entries(sub), ElementsAre("auth.json"));
}

TEST(AtomicWrite, RenameRetriesOnlyBusyTargetsAndAtMostFiveTimes) {
  const std::error_code busy(EBUSY, std::system_category());
  const std::error_code denied(EACCES, std::system_category());
  struct Case {
    const char* name;
    std::vector<std::error_code> answers;  // one per attempt; success after the list
    int attempts;
    int waits;
    std::error_code result;
  };
  // Waits fall between attempts only, so five attempts make four waits. The "busy five times" row
  // holds six answers, so a sixth attempt would be busy as well and show up in the count. A denial
  // ends the loop at once, even after a busy answer.
  const Case kCases[] = {
      {"first attempt succeeds", {}, 1, 0, {}},
      {"busy four times, then replaced", {busy, busy, busy, busy}, 5, 4, {}},
      {"busy five times", {busy, busy, busy, busy, busy, busy}, 5, 4, busy},
      {"busy, then denied", {busy, denied}, 2, 1, denied},
      {"permission errors are not transient", {denied}, 1, 0, denied},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    int attempts = 0;
    int waits = 0;
    const std::error_code result = detail::rename_with_retries(
        [&] {
          // The index is the number of earlier attempts; once it passes the end of the list, the
          // attempt succeeds.
          const auto i = static_cast<std::size_t>(attempts++);
          return i < c.answers.size() ? c.answers[i] : std::error_code();
        },
        [&] { ++waits; });
    EXPECT_EQ(attempts, c.attempts);
    EXPECT_EQ(waits, c.waits);
    EXPECT_EQ(result, c.result);
  }
}

TEST(AtomicWrite, ConcurrentWritersNeverShowAReaderAPartialFile) {
  constexpr int kWriters = 8;
  constexpr int kWritesEach = 200;
  TempDir dir;
  const fs::path target = dir.path() / "auth.json";
  // Puts complete content in place before the reader starts, so it never meets a missing file.
  ASSERT_THAT(atomic_write(target, testing::make_written_content(0, -1, 10)), IsOk());

  auto reader = ChildProcess::spawn(helper(), {"read-until-eof", target.string()});
  std::vector<ChildProcess> writers;
  for (int w = 1; w <= kWriters; ++w) {
    writers.push_back(ChildProcess::spawn(
        helper(), {"write-many", target.string(), std::to_string(w), std::to_string(kWritesEach)}));
  }
  for (auto& writer : writers) {
    const auto status = writer.wait(60s);
    ASSERT_TRUE(status.has_value()) << "writer still running";
    EXPECT_TRUE(exited_successfully(*status));
  }
  // End of input tells the reader to stop, so it is closed only after the last writer has gone;
  // the reads then span the whole contest.
  reader.close_input();
  const auto line = reader.read_line(kChildTimeout);
  const auto status = reader.wait(kChildTimeout);
  ASSERT_TRUE(status.has_value());
  EXPECT_TRUE(exited_successfully(*status)) << "the reader saw a torn file";
  EXPECT_THAT(line, ::testing::Optional(StartsWith("reads ")));

  // Which writer renames last is left to chance, so only completeness is checked, not whose
  // content it is.
  EXPECT_TRUE(testing::is_complete_written_content(read_whole_file(target).value()));
  EXPECT_THAT(entries(dir.path()), ElementsAre("auth.json")) << "no temporary remains";
}

TEST(AtomicWrite, AWriterKilledMidwayLeavesTheOldContentIntact) {
  TempDir dir;
  const fs::path target = dir.path() / "auth.json";
  const std::string old_content = testing::make_written_content(1, 1, 100);
  const std::string big = "16777216";  // long enough to be caught before its rename
  bool killed_midway = false;
  // Hitting the write is a race, so up to ten trials are made. A trial whose writer finished first
  // is no failure, but it leaves the big content behind, hence the fresh old content each time.
  for (int trial = 0; trial < 10 && !killed_midway; ++trial) {
    SCOPED_TRACE(trial);
    ASSERT_THAT(atomic_write(target, old_content), IsOk());
    auto writer = ChildProcess::spawn(helper(), {"write-big", target.string(), big});
    ASSERT_EQ(writer.read_line(kChildTimeout), "writing");
    // Kill as soon as the temporary appears, while its content is still being written.
    const auto deadline = std::chrono::steady_clock::now() + kChildTimeout;
    // Two entries mean the target plus a temporary. The deadline ends the loop if the temporary
    // comes and goes between two listings.
    while (entries(dir.path()).size() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::yield();
    }
    const pid_t pid = writer.pid();
    writer.kill(SIGKILL);
    const auto status = writer.wait(kChildTimeout);
    ASSERT_TRUE(status.has_value());

    const auto content = read_whole_file(target);
    ASSERT_TRUE(content.has_value());
    ASSERT_TRUE(testing::is_complete_written_content(*content)) << "torn target";
    // A temporary left behind shows the writer died before its rename.
    std::vector<std::string> names = entries(dir.path());
    // Both conditions are needed: a signalled writer with one entry left died before creating its
    // temporary or after its rename, so the target may rightly hold either content.
    if (WIFSIGNALED(*status) && names.size() == 2) {
      killed_midway = true;
      EXPECT_EQ(*content, old_content);
      // '.' sorts before 'a', so the temporary comes first in the listing.
      EXPECT_THAT(names[0], StartsWith(".auth.json.tmp." + std::to_string(pid) + "."));
    }
    for (const auto& name : names) {
      // A leftover would make the next trial count two entries at once and kill its writer too
      // early.
      if (name != "auth.json") fs::remove(dir.path() / name);
    }
  }
  EXPECT_TRUE(killed_midway) << "no kill landed inside a write";
}

}  // namespace
}  // namespace trelvo::auth
