/*
 * Proxy and certificate settings are read through a lookup function, which the tests back with a
 * map, so the real process environment is neither read nor changed. Each check reads a new result
 * from its own set of variables and compares the choice made.
 */
#include "http/proxy_environment.hpp"

#include <gtest/gtest.h>

#include <map>

namespace trelvo::auth::detail {
namespace {

// The lookup owns the map and stays valid after this function returns. A missing name gives
// nullopt and an empty value gives an empty string, so the code under test can see the difference.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

TEST(ProxyEnvironment, ChoosesTheProxyForEachScheme) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    // In both expected values an empty string means that no proxy is used.
    std::string for_http;
    std::string for_https;
  };
  // REQUEST_METHOD marks a CGI program, where a request header called Proxy arrives as HTTP_PROXY;
  // the upper-case name is therefore ignored there and the lower-case one is still read. An empty
  // https_proxy does not hide HTTPS_PROXY.
  const Case kCases[] = {
      {"nothing set", {}, "", ""},
      {"lower-case http_proxy", {{"http_proxy", "http://p:1"}}, "http://p:1", ""},
      {"upper-case HTTP_PROXY", {{"HTTP_PROXY", "http://p:2"}}, "http://p:2", ""},
      {"lower case wins",
       {{"http_proxy", "http://lo:1"}, {"HTTP_PROXY", "http://up:1"}},
       "http://lo:1",
       ""},
      {"HTTP_PROXY ignored in a CGI program",
       {{"HTTP_PROXY", "http://evil:1"}, {"REQUEST_METHOD", "GET"}},
       "",
       ""},
      {"http_proxy still read in a CGI program",
       {{"http_proxy", "http://p:1"}, {"REQUEST_METHOD", "GET"}},
       "http://p:1",
       ""},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", "http://s:3"}}, "", "http://s:3"},
      {"https_proxy", {{"https_proxy", "http://s:4"}}, "", "http://s:4"},
      {"ALL_PROXY covers both", {{"ALL_PROXY", "socks5://a:5"}}, "socks5://a:5", "socks5://a:5"},
      {"scheme proxy beats all_proxy",
       {{"all_proxy", "http://a:5"}, {"https_proxy", "http://s:6"}},
       "http://a:5",
       "http://s:6"},
      {"empty value counts as unset",
       {{"https_proxy", ""}, {"HTTPS_PROXY", "http://s:7"}},
       "",
       "http://s:7"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto proxies = ProxyEnvironment::read(env_of(c.env));
    EXPECT_EQ(proxies.proxy_for("http"), c.for_http);
    EXPECT_EQ(proxies.proxy_for("https"), c.for_https);
  }
}

TEST(ProxyEnvironment, ReadsNoProxyInEitherCase) {
  EXPECT_EQ(ProxyEnvironment::read(env_of({{"NO_PROXY", "a.test"}})).no_proxy, "a.test");
  EXPECT_EQ(
      ProxyEnvironment::read(env_of({{"no_proxy", "b.test"}, {"NO_PROXY", "a.test"}})).no_proxy,
      "b.test");
  // Without either variable the field stays unset, which is distinct from an empty list.
  EXPECT_FALSE(ProxyEnvironment::read(env_of({})).no_proxy.has_value());
}

TEST(TrustStore, UsesTheSystemBundleUnlessSslCertVariablesAreSet) {
  const auto system = TrustStore::read(env_of({}));
  EXPECT_EQ(system.ca_file, "/etc/ssl/certs/ca-certificates.crt");
  // Only the file has a default; a directory is used only when SSL_CERT_DIR names one.
  EXPECT_FALSE(system.ca_dir.has_value());

  const auto custom =
      TrustStore::read(env_of({{"SSL_CERT_FILE", "/tmp/ca.pem"}, {"SSL_CERT_DIR", "/tmp/c"}}));
  EXPECT_EQ(custom.ca_file, "/tmp/ca.pem");
  EXPECT_EQ(custom.ca_dir, "/tmp/c");
}

}  // namespace
}  // namespace trelvo::auth::detail
