// FakeTransport: an HttpTransport that records every request and answers from a script.
//
// Tests push the answers (responses or errors) in the order the code under test will send;
// each send() records method, URL, headers in order and body, and pops the next answer. A
// send with nothing scripted fails the test and returns an error at once, so it never hangs.
// Safe to use from several threads.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "transport.hpp"

namespace trelvo::auth::testing {

struct RecordedRequest {
  std::string method;
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
};

class FakeTransport final : public HttpTransport {
 public:
  void push_response(std::uint16_t status, std::string_view body, HeaderList headers = {});
  void push_error(TransportError error);

  boost::asio::awaitable<TransportResult> send(HttpRequest request) override;

  std::vector<RecordedRequest> requests() const;
  std::size_t unanswered() const;

 private:
  mutable std::mutex mu_;  // guards script_ and requests_
  std::deque<TransportResult> script_;
  std::vector<RecordedRequest> requests_;
};

}  // namespace trelvo::auth::testing
