// Helpers for tests that start servers: a server process that is always stopped, free
// loopback ports, and waiting for a port to accept.
//
// A ServerProcess (output to a log file, no pipes) is killed when it is destroyed (SIGTERM, then
// SIGKILL after a bounded wait), and the kernel kills it when the thread that started it dies, so
// no server outlives a crashed test. Start children from the test's main thread.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trelvo::auth::testing {

class ServerProcess {
 public:
  // Runs argv[0] (looked up on PATH) with its output appended to `log_file`. nullopt when the
  // program cannot be found or started.
  static std::optional<ServerProcess> start(const std::vector<std::string>& argv,
                                            const std::filesystem::path& log_file);
  // Runs the program to its end within `limit`; true when it exited with status 0.
  static bool run(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                  std::chrono::milliseconds limit = std::chrono::seconds(20));

  ServerProcess(ServerProcess&& other) noexcept : pid_(other.pid_) { other.pid_ = -1; }
  ServerProcess& operator=(ServerProcess&& other) noexcept {
    if (this != &other) {
      stop();
      pid_ = other.pid_;
      other.pid_ = -1;
    }
    return *this;
  }
  ~ServerProcess() { stop(); }

  bool running();
  void stop();
  pid_t pid() const { return pid_; }

 private:
  explicit ServerProcess(pid_t pid) : pid_(pid) {}
  pid_t pid_;  // -1 once reaped
};

// The full path of a program on PATH, or nullopt.
std::optional<std::string> find_program(const std::string& name);

// A port that was free on 127.0.0.1 a moment ago.
std::uint16_t free_port();

// Polls until something accepts connections on host:port (an IPv4 loopback address), at most
// `limit`.
bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit = std::chrono::seconds(10),
                   const std::string& host = "127.0.0.1");

}  // namespace trelvo::auth::testing
