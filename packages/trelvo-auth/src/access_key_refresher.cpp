/*
 * Builds the JSON request for a token, posts it and passes the answer on to read_authorise_answer;
 * a bad URL or a failed transport ends refresh before that.
 */
#include "access_key_refresher.hpp"

#include <utility>

#include "authorise_answer.hpp"
#include "json/json_writer.hpp"
#include "url/url_error.hpp"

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
  // The base path's final slash matters: /ots/ gives /ots/api/authorise, while /ots would lose its
  // last segment.
  auto url = base_url_.join("api/authorise");
  if (!url) co_return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  TransportResult answer = co_await post_json(*transport_, *url, request_body());
  if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));
  co_return read_authorise_answer(*answer);
}

}  // namespace trelvo::auth
