// Proxy and trust-store settings read from the environment when an HTTPS client is built.
//
// libcurl reads most proxy variables itself but ignores upper-case HTTP_PROXY, and an explicit
// proxy setting turns its NO_PROXY handling off; so the client reads all of them here, once,
// and hands libcurl the proxy chosen for each request together with the exclusion list.
// Pure functions over an environment lookup, so they are tested without touching the process.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace trelvo::auth::detail {

// Returns the variable's value, or nullopt when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;

// The lookup of the running process.
std::optional<std::string> process_env(const char* name);

struct ProxyEnvironment {
  std::optional<std::string> http;      // http_proxy, else HTTP_PROXY outside a CGI context
  std::optional<std::string> https;     // https_proxy, else HTTPS_PROXY
  std::optional<std::string> all;       // all_proxy, else ALL_PROXY
  std::optional<std::string> no_proxy;  // no_proxy, else NO_PROXY

  static ProxyEnvironment read(const EnvLookup& env);

  // The proxy for a request whose URL has `scheme` ("http" or "https"); empty for none.
  std::string proxy_for(std::string_view scheme) const;
};

// The system bundle used when SSL_CERT_FILE is unset.
inline constexpr const char* kSystemCaBundle = "/etc/ssl/certs/ca-certificates.crt";

struct TrustStore {
  std::string ca_file;  // always set
  std::optional<std::string> ca_dir;

  static TrustStore read(const EnvLookup& env);
};

}  // namespace trelvo::auth::detail
