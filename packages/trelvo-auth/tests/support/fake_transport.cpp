#include "support/fake_transport.hpp"

#include <gtest/gtest.h>

namespace trelvo::auth::testing {

void FakeTransport::push_response(std::uint16_t status, std::string_view body, HeaderList headers) {
  HttpResponse response;
  response.status = status;
  response.headers = std::move(headers);
  response.body = SecretBytes::from_text(body);
  std::lock_guard lock(mu_);
  script_.emplace_back(std::move(response));
}

void FakeTransport::push_error(TransportError error) {
  std::lock_guard lock(mu_);
  script_.emplace_back(unexpect, std::move(error));
}

boost::asio::awaitable<TransportResult> FakeTransport::send(HttpRequest request) {
  RecordedRequest recorded;
  recorded.method = request.method;
  recorded.url = request.url;
  for (const auto& [name, value] : request.headers) {
    recorded.headers.emplace_back(name.reveal(), value.reveal());
  }
  if (request.body) recorded.body = request.body->as_text();

  std::unique_lock lock(mu_);
  requests_.push_back(std::move(recorded));
  if (script_.empty()) {
    lock.unlock();
    ADD_FAILURE() << "unscripted request to " << request.url;
    co_return unexpected(
        TransportError::client(TransportErrorKind::kSend, request.url, "unscripted request"));
  }
  TransportResult answer = std::move(script_.front());
  script_.pop_front();
  co_return answer;
}

std::vector<RecordedRequest> FakeTransport::requests() const {
  std::lock_guard lock(mu_);
  return requests_;
}

std::size_t FakeTransport::unanswered() const {
  std::lock_guard lock(mu_);
  return script_.size();
}

}  // namespace trelvo::auth::testing
