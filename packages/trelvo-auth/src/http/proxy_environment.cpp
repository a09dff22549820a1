#include "http/proxy_environment.hpp"

#include <cstdlib>

namespace trelvo::auth::detail {
namespace {

// An empty value counts as unset, as it does for libcurl.
std::optional<std::string> non_empty(std::optional<std::string> value) {
  if (value && value->empty()) return std::nullopt;
  return value;
}

std::optional<std::string> first_of(const EnvLookup& env, const char* lower, const char* upper) {
  if (auto value = non_empty(env(lower))) return value;
  return non_empty(env(upper));
}

}  // namespace

std::optional<std::string> process_env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

ProxyEnvironment ProxyEnvironment::read(const EnvLookup& env) {
  ProxyEnvironment proxies;
  proxies.http = non_empty(env("http_proxy"));
  // In a CGI program REQUEST_METHOD is set and a client's "Proxy:" request header arrives as
  // HTTP_PROXY, so the upper-case name is not trusted there.
  if (!proxies.http && !env("REQUEST_METHOD")) proxies.http = non_empty(env("HTTP_PROXY"));
  proxies.https = first_of(env, "https_proxy", "HTTPS_PROXY");
  proxies.all = first_of(env, "all_proxy", "ALL_PROXY");
  proxies.no_proxy = first_of(env, "no_proxy", "NO_PROXY");
  return proxies;
}

std::string ProxyEnvironment::proxy_for(std::string_view scheme) const {
  if (scheme == "https" && https) return *https;
  if (scheme == "http" && http) return *http;
  if (all) return *all;
  return {};
}

TrustStore TrustStore::read(const EnvLookup& env) {
  TrustStore store;
  store.ca_file = non_empty(env("SSL_CERT_FILE")).value_or(kSystemCaBundle);
  store.ca_dir = non_empty(env("SSL_CERT_DIR"));
  return store;
}

}  // namespace trelvo::auth::detail
