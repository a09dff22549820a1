// AccessKeyRefresher: the auto-refresh engine's Refresher for the access-key strategy. It
// sends the whole access key to the token service's api/authorise endpoint and turns the
// answer into a Bearer Token (authorise_answer.hpp).
//
// Owned by the strategy's engine, which calls refresh for one refresh at a time; the
// transport is shared and may serve other requests meanwhile. The access key is a secret and
// is wiped with the refresher. The credential is empty: an access key never runs out.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>

#include "error.hpp"
#include "result.hpp"
#include "secret.hpp"
#include "token.hpp"
#include "transport.hpp"
#include "url/url.hpp"

namespace trelvo::auth {

class AccessKeyRefresher {
 public:
  struct Credential {};

  // `base_url`'s path ends in '/'.
  AccessKeyRefresher(SecretString access_key, Url base_url, std::optional<std::string> audience,
                     std::shared_ptr<HttpTransport> transport)
      : access_key_(std::move(access_key)),
        base_url_(std::move(base_url)),
        audience_(std::move(audience)),
        transport_(std::move(transport)) {}

  std::optional<Credential> take_credential(std::optional<Token>&) const { return Credential{}; }
  void restore_credential(Token&, Credential) const {}

  boost::asio::awaitable<Result<Token>> refresh(const Credential&) const;

  // {"accessKey":...} with "audience" after it when one is configured; compact.
  SecretString request_body() const;

 private:
  SecretString access_key_;
  Url base_url_;
  std::optional<std::string> audience_;
  std::shared_ptr<HttpTransport> transport_;  // never null
};

}  // namespace trelvo::auth
