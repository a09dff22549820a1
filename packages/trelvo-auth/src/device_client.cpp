#include "device_client.hpp"

#include <string_view>
#include <utility>

#include "decoded_token.hpp"
#include "http/curl_transport.hpp"
#include "json/json_writer.hpp"
#include "profile/device_files.hpp"
#include "service_address.hpp"
#include "token_store.hpp"

namespace trelvo::auth {

namespace {

DeviceClientError store_failure(TokenStoreError error) {
  return {DeviceClientError::Store{std::move(error)}};
}

DeviceClientError auth_failure(AuthError error) {
  return {DeviceClientError::Auth{std::move(error)}};
}

// The authorization header's value: "Bearer " and the token, built without a growing buffer.
SecretString bearer_value(const SecretString& token) {
  constexpr std::string_view kScheme = "Bearer ";
  SecretString value;
  value.reserve(kScheme.size() + token.size());
  value.append(kScheme);
  value.append(token.reveal());
  return value;
}

}  // namespace

std::string CreateClientRequest::to_json() const {
  std::string out;
  JsonObjectWriter<std::string> object(out, JsonStyle::kCompact);
  if (keyset_id) {
    std::string keyset;
    JsonObjectWriter<std::string> inner(keyset, JsonStyle::kCompact);
    if (const Uuid* id = std::get_if<Uuid>(&keyset_id->value)) {
      inner.string_field("Uuid", id->to_string());
    } else {
      inner.string_field("Name", std::get<std::string>(keyset_id->value));
    }
    inner.finish();
    object.raw_field("keyset_id", keyset);
  }
  object.string_field("name", name);
  object.string_field("description", description);
  object.finish();
  return out;
}

AuthError to_auth_error(DeviceClientError error) {
  struct Convert {
    AuthError operator()(DeviceClientError::Store& e) const {
      return AuthError::store_error(std::move(e.error));
    }
    AuthError operator()(DeviceClientError::Auth& e) const { return std::move(e.error); }
    AuthError operator()(DeviceClientError::Request& e) const {
      return AuthError::request_error(std::move(e.text));
    }
    AuthError operator()(DeviceClientError::Server& e) const {
      std::string text = "Morikeep returned " + std::to_string(e.status) + ": ";
      text += e.body;
      return AuthError::server_error(std::move(text));
    }
    AuthError operator()(DeviceClientError::Url& e) const {
      return AuthError::invalid_url(url_error_text(e.error));
    }
  };
  return std::visit(Convert{}, error.value);
}

Result<std::optional<CreateClientResponse>, DeviceClientError> read_create_client_answer(
    const HttpResponse& response) {
  if (response.status == 409) return std::optional<CreateClientResponse>();
  if (response.status >= 200 && response.status <= 299) {
    auto record = CreateClientResponse::from_json(response.body.as_text());
    if (!record)
      return unexpected(
          DeviceClientError{{DeviceClientError::Request{record.error().to_string()}}});
    return std::optional<CreateClientResponse>(std::move(*record));
  }
  const SecretString text = response.text_lossy();
  return unexpected(
      DeviceClientError{{DeviceClientError::Server{response.status, std::string(text.reveal())}}});
}

boost::asio::awaitable<Result<void, DeviceClientError>> DeviceClient::bind_device() const {
  auto config = config_dir();
  if (!config) co_return unexpected(store_failure(std::move(config).error()));
  auto workspace = current_workspace_dir(*config);
  if (!workspace) co_return unexpected(store_failure(std::move(workspace).error()));
  // A stored key means this workspace is bound: nothing else is read, written or sent.
  if (profile_file_exists(*workspace, kSecretKeyFileName))
    co_return Result<void, DeviceClientError>();

  auto stored = load_token_file(*workspace, kAuthFileName);
  if (!stored) co_return unexpected(store_failure(std::move(stored).error()));
  const DecodedToken decoded = DecodedToken::decode(std::move(stored->access_token));
  const DecodedClaims* claims = decoded.decoded_claims();
  if (claims == nullptr) {
    co_return unexpected(auth_failure(AuthError::invalid_token(*decoded.claims_failure())));
  }
  const auto service = claims->services.find(ServiceKind::Morikeep);
  if (service == claims->services.end()) {
    co_return unexpected(
        auth_failure(AuthError::invalid_token(std::string(kMissingMorikeepEndpointMessage))));
  }
  const Url endpoint = ensure_trailing_slash(service->second);

  auto identity = load_or_create_device_identity(*config);
  if (!identity) co_return unexpected(store_failure(std::move(identity).error()));

  auto url = endpoint.join("create-client");
  if (!url) co_return unexpected(DeviceClientError{{DeviceClientError::Url{url.error()}}});
  const CreateClientRequest request{.keyset_id = std::nullopt,
                                    .name = identity->device_name,
                                    .description = identity->device_name};

  const std::shared_ptr<HttpTransport> transport =
      resolve_transport(context_.transport, context_.io);
  HeaderList headers;
  headers.push_back(header("authorization", bearer_value(decoded.token)));
  TransportResult answer =
      co_await post_request(*transport, *url, "application/json", std::move(headers),
                            SecretBytes::from_text(request.to_json()));
  if (!answer) {
    co_return unexpected(DeviceClientError{{DeviceClientError::Request{answer.error().message()}}});
  }
  auto created = read_create_client_answer(*answer);
  if (!created) co_return unexpected(std::move(created).error());
  if (!*created) co_return Result<void, DeviceClientError>();  // already a client

  if (auto saved = save_secret_key_file(*workspace, (*created)->id, (*created)->client_key);
      !saved) {
    co_return unexpected(store_failure(std::move(saved).error()));
  }
  co_return Result<void, DeviceClientError>();
}

}  // namespace trelvo::auth
