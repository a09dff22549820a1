// A second process for the transport's memory tests: POSTs once to the URL given as its only
// argument and reports how much the request made its resident memory grow at its peak.
//
// Output, one line each: the outcome ("status <code> bytes <body size>" or "error <message>"),
// then "peak_growth_kib <n>": the peak resident size (VmHWM) after the request minus the
// resident size (VmRSS) before it, the peak having been reset just before (where the kernel
// refuses the reset, the peak since start, which only overstates the growth). A warm-up request
// to the same server first starts libcurl, TLS and the I/O threads, so they do not count.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>

#include "http/curl_transport.hpp"

namespace {

using namespace trelvo::auth;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM"), or -1.
long status_kib(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field + ":", 0) == 0) return std::stol(line.substr(field.size() + 1));
  }
  return -1;
}

// Resets VmHWM to the current resident size, where the kernel allows it.
void reset_peak() {
  std::ofstream clear_refs("/proc/self/clear_refs");
  clear_refs << "5";
}

std::optional<TransportResult> post_once(boost::asio::io_context& context, HttpTransport& transport,
                                         const std::string& url) {
  auto parsed = Url::parse(url);
  if (!parsed) return std::nullopt;
  auto future = boost::asio::co_spawn(
      context,
      post_request(transport, *parsed, "application/json", {}, SecretBytes::from_text("{}")),
      boost::asio::use_future);
  if (future.wait_for(std::chrono::seconds(60)) != std::future_status::ready) return std::nullopt;
  return future.get();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: answer_memory_helper <warm-up url> <url>\n";
    return 2;
  }
  boost::asio::io_context context;
  auto work = boost::asio::make_work_guard(context);
  std::thread io([&] { context.run(); });
  int exit_code = 0;
  {
    HttpsTransport transport(build_http_client(context.get_executor()));
    auto warm_up = post_once(context, transport, argv[1]);
    if (!warm_up || !warm_up->has_value()) {
      std::cout << "warm-up failed\n";
      exit_code = 1;
    } else {
      reset_peak();
      const long before = status_kib("VmRSS");
      auto result = post_once(context, transport, argv[2]);
      const long peak = status_kib("VmHWM");
      if (!result) {
        std::cout << "timeout\n";
        exit_code = 1;
      } else if (result->has_value()) {
        std::cout << "status " << (*result)->status << " bytes " << (*result)->body.size() << "\n";
      } else {
        std::cout << "error " << result->error().message() << "\n";
      }
      std::cout << "peak_growth_kib " << (peak - before) << std::endl;
    }
  }
  work.reset();
  context.stop();
  io.join();
  return exit_code;
}
