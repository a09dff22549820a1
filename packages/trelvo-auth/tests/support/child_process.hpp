// ChildProcess: a helper program started by a test, with pipes to its standard input and
// output, for tests of behaviour across real processes.
//
// Every wait is bounded by a deadline. Dropping a ChildProcess that is still running kills it
// with SIGKILL and reaps it, so a failing test leaves no process behind. Use it from one
// thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::auth::testing {

class ChildProcess {
 public:
  // Starts `program` with `args` (argv[0] is `program`); throws when it cannot be started.
  static ChildProcess spawn(const std::string& program, const std::vector<std::string>& args);

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&&) = delete;
  ChildProcess(const ChildProcess&) = delete;
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // One line of the child's output without its '\n', or nullopt at end of output or timeout.
  std::optional<std::string> read_line(std::chrono::milliseconds timeout);
  // Closes the child's standard input; the helper programs take that as their cue to finish.
  void close_input();
  void kill(int signal);
  // The wait(2) status once the child has ended, or nullopt when it is still running at the
  // deadline.
  std::optional<int> wait(std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, int input, int output) : pid_(pid), input_(input), output_(output) {}

  pid_t pid_ = -1;        // -1 once reaped
  int input_ = -1;        // write end of the child's standard input
  int output_ = -1;       // read end of the child's standard output
  std::string buffered_;  // output read but not yet returned
};

// True when `status` (from wait) says the child exited normally with code 0.
bool exited_successfully(int status);

}  // namespace trelvo::auth::testing
