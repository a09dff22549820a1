// DeviceClient: registers this device, once per workspace, as a client of the key management
// service that the workspace's stored access token names, and keeps the client key the service
// hands out in the workspace's secretkey.json.
//
// A binding works on the configuration directory resolved without an explicit path and on its
// current workspace. It sends the access token of auth.json exactly as stored (no expiry check,
// no refresh, no workspace comparison). Nothing is kept in memory between bindings: a
// secretkey.json in the workspace completes every later binding without a request, and a 409
// answer (the device is already a client) completes it without writing one, so the next binding
// asks again. The files are replaced atomically and no lock is taken, so bindings that run at
// once, in one process or several, may each send a request; the last complete write remains.
//
// bind_device is a coroutine that waits only for the HTTP exchange; its short file reads and
// writes run on the thread of the task. A DeviceClient is a small value that may be used from any
// thread; it must outlive the bindings it started.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "error.hpp"
#include "profile/token_store_error.hpp"
#include "result.hpp"
#include "service_records.hpp"
#include "strategy_context.hpp"
#include "text/uuid.hpp"
#include "transport.hpp"
#include "url/url_error.hpp"

namespace trelvo::auth {

inline constexpr std::string_view kMissingMorikeepEndpointMessage =
    "Token does not include a Morikeep endpoint in the services claim";

// The keyset a new client joins: by identifier ({"Uuid": ...}) or by name ({"Name": ...}).
struct KeysetId {
  std::variant<Uuid, std::string> value;
};

// The body of create-client.
struct CreateClientRequest {
  std::optional<KeysetId> keyset_id;  // written first, only when present
  std::string name;
  std::string description;

  // Compact JSON, fields in the order above, with the library's string escaping.
  std::string to_json() const;
};

// Why a binding failed.
struct DeviceClientError {
  // The profile store: configuration directory, current workspace, auth.json, device.json or
  // secretkey.json.
  struct Store {
    TokenStoreError error;
  };
  // The stored access token: its claims cannot be read, or it names no key management service.
  struct Auth {
    AuthError error;
  };
  // The request could not be sent, or a 2xx answer is not a CreateClientResponse.
  struct Request {
    std::string text;
  };
  // Any status but 2xx and 409, with the answer's body as text (invalid UTF-8 replaced).
  struct Server {
    std::uint16_t status = 0;
    std::string body;
  };
  // create-client cannot be joined to the endpoint.
  struct Url {
    UrlError error;
  };

  std::variant<Store, Auth, Request, Server, Url> value;
};

// StoreError, the AuthError itself, RequestError, ServerError "Morikeep returned {status}:
// {body}", InvalidUrl.
AuthError to_auth_error(DeviceClientError error);

// Judges a create-client answer: 409 is none (already a client; the body is ignored), 2xx the
// CreateClientResponse (Request when it cannot be read), anything else Server. Pure.
Result<std::optional<CreateClientResponse>, DeviceClientError> read_create_client_answer(
    const HttpResponse& response);

class DeviceClient {
 public:
  // Uses the context's io and transport; without a transport every binding builds an HTTPS
  // client of its own, its I/O on context.io. The clocks and the blocking pool are not used.
  explicit DeviceClient(StrategyContext context) : context_(std::move(context)) {}

  // One binding, step by step; the first failure ends it. On every path the copies of the
  // access token, the answer and the key bytes are wiped when released.
  boost::asio::awaitable<Result<void, DeviceClientError>> bind_device() const;

 private:
  StrategyContext context_;
};

}  // namespace trelvo::auth
