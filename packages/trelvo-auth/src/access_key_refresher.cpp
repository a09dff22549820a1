#include "access_key_refresher.hpp"

#include <string>
#include <utility>

#include "json/json_writer.hpp"
#include "service_records.hpp"
#include "url/url_error.hpp"
#include "usage_error_body.hpp"

namespace trelvo::auth {

SecretString AccessKeyRefresher::request_body() const {
  SecretString body;
  // Reserved up front so that the key is never copied by a growing buffer.
  body.reserve(access_key_.size() * 6 + (audience_ ? audience_->size() * 6 : 0) + 32);
  JsonObjectWriter<SecretString> writer(body, JsonStyle::kCompact);
  writer.string_field("accessKey", access_key_.reveal());
  if (audience_) writer.string_field("audience", *audience_);
  writer.finish();
  return body;
}

boost::asio::awaitable<Result<Token>> AccessKeyRefresher::refresh(const Credential&) const {
  auto url = base_url_.join("api/authorise");
  if (!url) co_return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  TransportResult answer = co_await post_json(*transport_, *url, request_body());
  if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));
  co_return read_authorise_answer(*answer);
}

Result<Token> read_authorise_answer(const HttpResponse& response) {
  if (response.status >= 200 && response.status <= 299) {
    auto record = AuthoriseResponse::from_json(response.body.as_text());
    if (!record) return unexpected(AuthError::request_error(record.error().to_string()));
    return Token::bearer(std::move(record->access_token), record->expiry);
  }
  const SecretString text = response.text_lossy();
  if (auto billing = parse_usage_error_body(response.status, text.reveal())) {
    return unexpected(std::move(*billing));
  }
  std::string detail = std::to_string(response.status);
  detail += ": ";
  detail += text.reveal();
  return unexpected(AuthError::server_error(std::move(detail)));
}

}  // namespace trelvo::auth
