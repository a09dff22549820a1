/*
 * Starts child processes with their output sent to a log file, stops and reaps them, and helps to
 * find programs and ports. The process id is the state the methods share: it becomes -1 once the
 * child has been reaped, so that later calls do not signal or wait for an id the system may have
 * reused. start() returns right after the fork, so a caller needs wait_for_port() to know that a
 * server is ready.
 */
#include "support/server_process.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>
#include <thread>

namespace trelvo::auth::testing {
namespace {

// Polls every 10 ms and reaps the child once it has ended. It checks at least once, even with a
// limit of zero, and an error from waitpid also counts as ended.
bool wait_exit(pid_t pid, std::chrono::milliseconds limit, int* status) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (true) {
    const pid_t done = ::waitpid(pid, status, WNOHANG);
    if (done == pid || done < 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return address;
}

}  // namespace

std::optional<std::string> find_program(const std::string& name) {
  if (name.find('/') != std::string::npos) {
    return ::access(name.c_str(), X_OK) == 0 ? std::optional(name) : std::nullopt;
  }
  const char* path = std::getenv("PATH");
  // Servers such as nginx live in sbin, which a plain user's PATH may lack.
  std::string all = path != nullptr ? path : "/usr/bin:/bin";
  // Added at the end, so the PATH entries win: with PATH=/usr/bin, nginx is looked for in
  // /usr/bin, /usr/sbin and then /sbin.
  all += ":/usr/sbin:/sbin";
  std::string_view rest = all;
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string candidate = std::string(rest.substr(0, colon)) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

std::optional<ServerProcess> ServerProcess::start(const std::vector<std::string>& argv,
                                                  const std::filesystem::path& log_file) {
  const auto program = find_program(argv.at(0));
  if (!program) return std::nullopt;
  // Built before the fork, because allocating memory in the child could deadlock on a lock that
  // another thread held at that moment.
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  const int log = ::open(log_file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (log < 0) return std::nullopt;
  const pid_t parent = ::getpid();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, no signal will come; the changed parent id
    // shows this, and the child exits instead of being left behind.
    if (::getppid() != parent) ::_exit(127);
    ::dup2(log, STDOUT_FILENO);
    ::dup2(log, STDERR_FILENO);
    const int null = ::open("/dev/null", O_RDONLY);
    if (null >= 0) ::dup2(null, STDIN_FILENO);
    ::execv(program->c_str(), args.data());
    ::_exit(127);
  }
  ::close(log);
  if (pid < 0) return std::nullopt;
  return ServerProcess(pid);
}

bool ServerProcess::run(const std::vector<std::string>& argv, const std::filesystem::path& log_file,
                        std::chrono::milliseconds limit) {
  auto child = start(argv, log_file);
  if (!child) return false;
  int status = 0;
  if (!wait_exit(child->pid_, limit, &status)) return false;  // the destructor kills it
  child->pid_ = -1;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool ServerProcess::running() {
  if (pid_ < 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void ServerProcess::stop() {
  if (pid_ < 0) return;
  ::kill(pid_, SIGTERM);
  int status = 0;
  // SIGTERM gives the child three seconds to end by itself. SIGKILL cannot be ignored, so the wait
  // after it needs no limit.
  if (!wait_exit(pid_, std::chrono::seconds(3), &status)) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, &status, 0);
  }
  pid_ = -1;
}

// Binding to port 0 lets the kernel choose, and getsockname reads the choice back. The socket is
// closed again, so the port is free but not reserved; 0 means that no port was found.
std::uint16_t free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address = loopback(0);
  socklen_t length = sizeof(address);
  std::uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

bool wait_for_port(std::uint16_t port, std::chrono::milliseconds limit, const std::string& host) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    // Each try gets a new socket, because the state of a socket after a failed connect is
    // unspecified.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(port);
    ::inet_pton(AF_INET, host.c_str(), &address.sin_addr);
    const bool up = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    if (up) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

}  // namespace trelvo::auth::testing
