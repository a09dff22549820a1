// A small program that the profile-store tests start as a separate process, so that locking
// and replacement are tested across real processes. Each command reports on standard output
// and exits 0 when it did what it was asked.
//
//   hold-lock <workspace dir>           acquire the profile lock, print "locked", hold it until
//                                       standard input closes, release, print "released"
//   write-many <target> <writer> <n>    n atomic writes of distinct contents
//   read-until-eof <target>             read the target again and again until standard input
//                                       closes; print "reads <count>"; fail on a torn read
//   write-big <target> <bytes>          print "writing", then one atomic write of that size
//   write-limited <target> <bytes>      atomic write under a file size limit of 16 bytes; print
//                                       the outcome ("ok" or the error's message)
//   write-unprivileged <target>         atomic write as user nobody when run as root; print the
//                                       outcome
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <string_view>

#include "profile/atomic_file.hpp"
#include "profile/profile_lock.hpp"
#include "support/temp_config_dir.hpp"
#include "support/written_content.hpp"

namespace {

using trelvo::auth::atomic_write;
using trelvo::auth::ProfileLock;
namespace testing = trelvo::auth::testing;

void say(std::string_view line) {
  std::cout << line << std::endl;  // flushed at once: the test waits for each line
}

bool input_closed(int timeout_ms) {
  pollfd fd{.fd = STDIN_FILENO, .events = POLLIN, .revents = 0};
  if (::poll(&fd, 1, timeout_ms) <= 0) return false;
  char byte;
  return ::read(STDIN_FILENO, &byte, 1) <= 0;
}

int report(const trelvo::auth::Result<void, trelvo::auth::TokenStoreError>& result) {
  say(result ? std::string("ok") : result.error().message());
  return 0;
}

int hold_lock(const char* dir) {
  auto lock = ProfileLock::acquire(dir);
  if (!lock) {
    say(lock.error().message());
    return 1;
  }
  say("locked");
  while (!input_closed(-1)) {
  }
  lock->release();
  say("released");
  return 0;
}

int write_many(const char* target, int writer, int count) {
  for (int seq = 0; seq < count; ++seq) {
    const std::string content =
        testing::make_written_content(writer, seq, testing::varied_filler_length(writer, seq));
    if (auto written = atomic_write(target, content); !written) {
      std::cerr << "write " << seq << ": " << written.error().message() << "\n";
      return 1;
    }
  }
  return 0;
}

int read_until_eof(const char* target) {
  long long reads = 0;
  while (!input_closed(0)) {
    auto content = testing::read_whole_file(target);
    if (!content || !testing::is_complete_written_content(*content)) {
      std::cerr << "torn read of " << (content ? content->size() : 0) << " bytes\n";
      return 1;
    }
    ++reads;
  }
  say("reads " + std::to_string(reads));
  return 0;
}

int write_big(const char* target, std::size_t size) {
  const std::string content = testing::make_written_content(99, 0, size);
  say("writing");
  return atomic_write(target, content) ? 0 : 1;
}

int write_limited(const char* target, std::size_t size) {
  // Past the limit write(2) fails with EFBIG instead of raising SIGXFSZ.
  ::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{.rlim_cur = 16, .rlim_max = 16};
  if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 1;
  return report(atomic_write(target, testing::make_written_content(98, 0, size)));
}

int write_unprivileged(const char* target) {
  constexpr uid_t kNobody = 65534;
  if (::geteuid() == 0 && (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) return 1;
  return report(atomic_write(target, testing::make_written_content(97, 0, 10)));
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "hold-lock" && argc == 3) return hold_lock(argv[2]);
  if (command == "write-many" && argc == 5) {
    return write_many(argv[2], std::atoi(argv[3]), std::atoi(argv[4]));
  }
  if (command == "read-until-eof" && argc == 3) return read_until_eof(argv[2]);
  if (command == "write-big" && argc == 4) return write_big(argv[2], std::stoul(argv[3]));
  if (command == "write-limited" && argc == 4) return write_limited(argv[2], std::stoul(argv[3]));
  if (command == "write-unprivileged" && argc == 3) return write_unprivileged(argv[2]);
  std::cerr << "unknown command\n";
  return 2;
}
