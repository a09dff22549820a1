/*
 * Sorts an HTTP response into a token or an error, by status first and then by body.
 */
#include "authorise_answer.hpp"

#include <string>
#include <utility>

#include "service_records.hpp"
#include "usage_error_body.hpp"

namespace trelvo::auth {

Result<Token> read_authorise_answer(const HttpResponse& response) {
  if (response.status >= 200 && response.status <= 299) {
    auto record = AuthoriseResponse::from_json(response.body.as_text());
    if (!record) return unexpected(AuthError::request_error(record.error().to_string()));
    return Token::bearer(std::move(record->access_token), record->expiry);
  }
  const SecretString text = response.text_lossy();
  // Tried before the general case, because the refresh engine treats billing failures differently
  // from a ServerError.
  if (auto billing = parse_usage_error_body(response.status, text.reveal())) {
    return unexpected(std::move(*billing));
  }
  // Status 503 with the body "busy" gives "503: busy"; an empty body leaves "503: ".
  std::string detail = std::to_string(response.status);
  detail += ": ";
  detail += text.reveal();
  return unexpected(AuthError::server_error(std::move(detail)));
}

}  // namespace trelvo::auth
