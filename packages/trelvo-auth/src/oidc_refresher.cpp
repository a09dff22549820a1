#include "oidc_refresher.hpp"

#include <utility>

#include "authorise_answer.hpp"
#include "json/json_writer.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {

SecretString OidcRefresher::request_body(std::string_view identity_token,
                                         const WorkspaceId& workspace) {
  SecretString body;
  // Reserved for the worst escaping up front, so that the identity token is never copied by a
  // growing buffer.
  body.reserve(identity_token.size() * 6 + WorkspaceId::kLength + 32);
  JsonObjectWriter<SecretString> writer(body, JsonStyle::kCompact);
  writer.string_field("oidcToken", identity_token);
  writer.string_field("workspaceId", workspace.view());
  writer.finish();
  return body;
}

boost::asio::awaitable<Result<Token>> OidcRefresher::refresh(const Credential&) const {
  Result<SecretString> identity_token = co_await get_jwt_->identity_token();
  if (!identity_token) co_return unexpected(std::move(identity_token).error());
  // A relative reference: a base path is kept, a query or fragment of the base dropped.
  auto url = base_url_.join("api/authorise");
  if (!url) co_return unexpected(AuthError::invalid_url(url_error_text(url.error())));
  const SecretString body = request_body(identity_token->reveal(), workspace_id_);
  TransportResult answer = co_await post_json(*transport_, *url, body);
  if (!answer) co_return unexpected(AuthError::request_error(answer.error().message()));
  co_return read_authorise_answer(*answer);
}

}  // namespace trelvo::auth
