// HttpsTransport against real servers on loopback: nginx for TLS and content encodings, a
// Node.js server for the unusual answers, tinyproxy for proxying.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <filesystem>
#include <thread>

#include "http/curl_transfer.hpp"
#include "http/curl_transport.hpp"
#include "http/user_agent.hpp"
#include "support/child_process.hpp"
#include "support/io_threads.hpp"
#include "support/loopback_servers.hpp"
#include "support/runtime_waits.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using ::testing::HasSubstr;
using namespace testing;

const char* const kProxyVariables[] = {"http_proxy",  "HTTP_PROXY", "https_proxy",
                                       "HTTPS_PROXY", "all_proxy",  "ALL_PROXY",
                                       "no_proxy",    "NO_PROXY",   "REQUEST_METHOD"};

// One server of each kind per test process, started on first use.
PlainHttpServer* node_server() {
  static std::string why;
  static auto server = PlainHttpServer::start(why);
  if (!server) ADD_FAILURE() << why;
  return server.get();
}
// The same server on another loopback address: another origin, for redirect tests.
PlainHttpServer* other_origin_server() {
  static std::string why;
  static auto server = PlainHttpServer::start(why, "127.0.0.2");
  if (!server) ADD_FAILURE() << why;
  return server.get();
}
TlsServer* tls_server() {
  static std::string why;
  static auto server = TlsServer::start(why);
  if (!server) ADD_FAILURE() << why;
  return server.get();
}
ForwardProxy* proxy_server() {
  static std::string why;
  static auto server = ForwardProxy::start(why);
  if (!server) ADD_FAILURE() << why;
  return server.get();
}

class TransportIntegration : public ::testing::Test {
 protected:
  TransportIntegration() {
    for (const char* name : kProxyVariables) set_env(name, std::nullopt);
  }

  ~TransportIntegration() override {
    io_.stop();
    while (!env_.empty()) env_.pop_back();  // last change first
  }

  // Restored when the test ends.
  void set_env(const std::string& name, std::optional<std::string> value) {
    env_.push_back(std::make_unique<ScopedEnvVar>(name, std::move(value)));
  }

  std::shared_ptr<HttpsTransport> make_transport(HttpClientSettings settings = {}) {
    return std::make_shared<HttpsTransport>(build_http_client(io_.executor(), settings));
  }
  std::shared_ptr<HttpsTransport> trusting_transport(HttpClientSettings settings = {}) {
    settings.ca_file = tls_server()->ca().ca_cert.string();
    return make_transport(settings);
  }

  std::optional<TransportResult> post(HttpTransport& transport, const std::string& url,
                                      HeaderList headers = {}, std::string body = "{}") {
    return io_.run(post_request(transport, Url::parse(url).value(), "application/json",
                                std::move(headers), SecretBytes::from_text(body)));
  }

  // The plain text of a GET, for the node server's counters.
  std::string get_text(HttpTransport& transport, const std::string& url) {
    HttpRequest request;
    request.method = "GET";
    request.url = url;
    auto result = io_.run(transport.send(std::move(request)));
    if (!result || !result->has_value()) return "<failed>";
    return std::string((*result)->body.as_text());
  }

  // Polls the node server until no /slow answer is open any more, at most 5 s.
  bool slow_answers_closed(HttpTransport& transport) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
      if (get_text(transport, node_server()->url("/slow-active")) == "0") return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  std::vector<std::unique_ptr<ScopedEnvVar>> env_;
  IoThreads io_;
};

TEST_F(TransportIntegration, PostsOverTlsTrustingTheCaNamedBySslCertFile) {
  ASSERT_NE(tls_server(), nullptr);
  set_env("SSL_CERT_FILE", tls_server()->ca().ca_cert.string());
  auto transport = make_transport();

  auto result = post(*transport, tls_server()->url("/text"));

  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value())
      << result->error().message() << ": " << result->error().cause().value_or("");
  EXPECT_EQ((*result)->status, 200);
  EXPECT_EQ((*result)->body.as_text(), tls_server_body());
}

TEST_F(TransportIntegration, RefusesAServerItsTrustStoreDoesNotVouchFor) {
  ASSERT_NE(tls_server(), nullptr);
  auto transport = make_transport();  // the system bundle does not hold the test CA

  auto result = post(*transport, tls_server()->url("/text"));

  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().message(),
            "error sending request for url (" + tls_server()->url("/text") + ")");
}

// The CA certificates are read once per process and shared by every client; a file that cannot
// be read fails the exchange and is read again by the next connection.
TEST_F(TransportIntegration, ClientsShareTheCaCertificatesAndAnUnreadableFileFailsTheExchange) {
  ASSERT_NE(tls_server(), nullptr);
  const std::filesystem::path missing =
      std::filesystem::temp_directory_path() / "trelvo-no-such-ca.pem";
  std::filesystem::remove(missing);
  auto unreadable = make_transport(HttpClientSettings{.ca_file = missing.string()});
  auto result = post(*unreadable, tls_server()->url("/text"));
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());

  std::filesystem::copy_file(tls_server()->ca().ca_cert, missing);
  result = post(*make_transport(HttpClientSettings{.ca_file = missing.string()}),
                tls_server()->url("/text"));
  std::filesystem::remove(missing);
  ASSERT_TRUE(result.has_value());
  EXPECT_TRUE(result->has_value()) << result->error().message();

  for (int i = 0; i < 2; ++i) {  // a second client, and a new connection of the first
    result = post(*trusting_transport(), tls_server()->url("/text"));
    ASSERT_TRUE(result.has_value());
    EXPECT_TRUE(result->has_value()) << result->error().message();
  }
}

TEST_F(TransportIntegration, DecodesGzipAndBrotliBodies) {
  ASSERT_NE(tls_server(), nullptr);
  auto transport = trusting_transport();
  for (const char* encoding : {"gzip", "br"}) {
    SCOPED_TRACE(encoding);
    auto result = post(*transport, tls_server()->url(std::string("/") + encoding));
    ASSERT_TRUE(result.has_value());
    ASSERT_TRUE(result->has_value()) << result->error().message();
    EXPECT_EQ((*result)->body.as_text(), tls_server_body());
    bool encoded = false;
    for (const auto& [name, value] : (*result)->headers) {
      encoded |= name.reveal() == "content-encoding" && value.reveal() == encoding;
    }
    EXPECT_TRUE(encoded) << "the server did not encode the body";
  }
}

TEST_F(TransportIntegration, TunnelsHttpsThroughTheProxyFromHttpsProxy) {
  ASSERT_NE(tls_server(), nullptr);
  ASSERT_NE(proxy_server(), nullptr);
  set_env("HTTPS_PROXY", proxy_server()->url());
  auto transport = trusting_transport();

  auto result = post(*transport, tls_server()->url("/text"));

  ASSERT_TRUE(result.has_value());
  ASSERT_TRUE(result->has_value()) << result->error().message();
  EXPECT_EQ((*result)->body.as_text(), tls_server_body());
  EXPECT_THAT(proxy_server()->log(), HasSubstr("CONNECT"));
}

TEST_F(TransportIntegration, SendsPlainHttpThroughUpperCaseHttpProxyUnlessInCgi) {
  ASSERT_NE(node_server(), nullptr);
  ASSERT_NE(proxy_server(), nullptr);
  set_env("HTTP_PROXY", proxy_server()->url());
  auto proxied = make_transport();
  set_env("REQUEST_METHOD", "GET");
  auto direct = make_transport();

  auto via_proxy = post(*proxied, node_server()->url("/echo"));
  auto not_via_proxy = post(*direct, node_server()->url("/echo"));

  ASSERT_TRUE(via_proxy && via_proxy->has_value());
  ASSERT_TRUE(not_via_proxy && not_via_proxy->has_value());
  EXPECT_THAT(std::string((*via_proxy)->body.as_text()), HasSubstr("tinyproxy"));
  EXPECT_THAT(std::string((*not_via_proxy)->body.as_text()),
              ::testing::Not(HasSubstr("tinyproxy")));
}

TEST_F(TransportIntegration, SendsHeadersInOrderWithTheClientDefaultsAndNoOwnUserAgent) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  HeaderList headers;
  headers.push_back(header("authorization", "Bearer token-1"));
  headers.push_back(header("x-utf8", "gr\xC3\xBC"));

  auto result =
      post(*transport, node_server()->url("/echo"), std::move(headers), R"({"accessKey":"k"})");

  ASSERT_TRUE(result && result->has_value());
  const std::string echo((*result)->body.as_text());
  // Node reads header bytes as Latin-1, so the two UTF-8 bytes come back as two characters.
  EXPECT_THAT(echo, HasSubstr(R"("authorization","Bearer token-1","x-utf8","gr)"
                              "\xC3\x83\xC2\xBC"
                              R"(",)"
                              R"("content-type","application/json","user-agent",")" +
                              std::string(build_user_agent()) + "\""))
      << echo;
  EXPECT_THAT(echo, HasSubstr(R"("Accept","*/*")"));
  EXPECT_THAT(echo, HasSubstr(R"("Accept-Encoding","gzip,br")"));
  EXPECT_THAT(echo, HasSubstr(R"("Content-Length","17")"));
  EXPECT_THAT(echo, HasSubstr(R"("method":"POST")"));
  EXPECT_THAT(echo, HasSubstr(R"("body":"{\"accessKey\":\"k\"}")"));
  EXPECT_EQ(echo.find("User-Agent"), std::string::npos);
}

TEST_F(TransportIntegration, EveryAnswerThatArrivesIsAResponse) {
  ASSERT_NE(node_server(), nullptr);
  struct Case {
    const char* path;
    std::uint16_t status;
    std::string text;
  };
  const Case kCases[] = {
      {"/html500", 500, "<html><body><h1>Internal Server Error</h1></body></html>"},
      {"/empty", 204, ""},
      {"/invalid-utf8", 200, "ok \xEF\xBF\xBD\xEF\xBF\xBD(!"},
      {"/missing", 404, "not found"},
  };
  auto transport = make_transport();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    auto result = post(*transport, node_server()->url(c.path));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_EQ((*result)->status, c.status);
    EXPECT_EQ((*result)->text_lossy().reveal(), c.text);
  }
}

TEST_F(TransportIntegration, TwoSetCookieHeadersGiveTwoAdjacentPairs) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  auto result = post(*transport, node_server()->url("/cookies"));
  ASSERT_TRUE(result && result->has_value());
  std::vector<std::string> names;
  std::vector<std::string> cookies;
  for (const auto& [name, value] : (*result)->headers) {
    names.emplace_back(name.reveal());
    if (name.reveal() == "set-cookie") cookies.emplace_back(value.reveal());
  }
  EXPECT_THAT(cookies, ::testing::ElementsAre("a=1; Path=/", "b=2; Path=/"));
  const auto first = std::find(names.begin(), names.end(), "set-cookie");
  ASSERT_NE(first, names.end());
  EXPECT_EQ(*(first + 1), "set-cookie");
}

TEST_F(TransportIntegration, FollowsTenRedirectsAndFailsOnTheEleventh) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  auto ten = post(*transport, node_server()->url("/redirect/10"));
  ASSERT_TRUE(ten && ten->has_value()) << ten->error().message();
  EXPECT_EQ((*ten)->status, 200);
  EXPECT_EQ((*ten)->body.as_text(), "arrived");

  const std::string url = node_server()->url("/redirect/11");
  auto eleven = post(*transport, url);
  ASSERT_TRUE(eleven && !eleven->has_value());
  EXPECT_EQ(eleven->error().message(), "error following redirect for url (" + url + ")");
}

// A redirect may lead anywhere the server likes. Following it must never carry the request
// body (the access key, a refresh token, ...) to another origin, nor anything from https to
// plain http; such a redirect ends the request with the redirect error instead.
TEST_F(TransportIntegration, ARedirectNeverTakesTheBodyToAnotherOriginNorLeavesHttps) {
  ASSERT_NE(node_server(), nullptr);
  ASSERT_NE(other_origin_server(), nullptr);
  ASSERT_NE(tls_server(), nullptr);
  struct Case {
    std::string name;
    std::string url;
    bool followed;
    const char* arriving_method;  // at the end of the followed redirect
    bool body_arrives;
  };
  const std::string other = other_origin_server()->url("/echo");
  const std::string same = node_server()->url("/echo");
  auto to = [&](int status, const std::string& location) {
    std::string encoded;
    for (const unsigned char c : location) {
      if (std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_') {
        encoded += static_cast<char>(c);
      } else {
        constexpr char kHex[] = "0123456789ABCDEF";
        encoded += {'%', kHex[c >> 4], kHex[c & 15]};
      }
    }
    return node_server()->url("/to?status=" + std::to_string(status) + "&location=" + encoded);
  };
  const Case kCases[] = {
      {"307 to another origin", to(307, other), false, "", false},
      {"308 to another origin", to(308, other), false, "", false},
      {"300 to another origin", to(300, other), false, "", false},
      {"301 to another origin becomes a GET", to(301, other), true, "GET", false},
      {"302 to another origin becomes a GET", to(302, other), true, "GET", false},
      {"303 to another origin becomes a GET", to(303, other), true, "GET", false},
      {"307 to the same origin keeps the POST", to(307, same), true, "POST", true},
      {"302 then 307 to another origin: no body left", to(302, to(307, other)), true, "GET", false},
      {"https to http by 307", tls_server()->url("/redirect-307?to=" + other), false, "", false},
      {"https to http by 302", tls_server()->url("/redirect-302?to=" + other), false, "", false},
      {"to a scheme other than http", to(307, "ftp://127.0.0.1/x"), false, "", false},
  };
  auto transport = trusting_transport();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string before = get_text(*transport, other_origin_server()->url("/received"));

    auto result = post(*transport, c.url, {}, R"({"accessKey":"OMAKk.secret"})");

    ASSERT_TRUE(result.has_value());
    const std::string after = get_text(*transport, other_origin_server()->url("/received"));
    if (!c.followed) {
      ASSERT_FALSE(result->has_value()) << (*result)->body.as_text();
      EXPECT_EQ(result->error().kind(), TransportErrorKind::kRedirect);
      EXPECT_EQ(result->error().message(), "error following redirect for url (" + c.url + ")");
      EXPECT_EQ(after, before) << "the other origin was reached";
      continue;
    }
    ASSERT_TRUE(result->has_value()) << result->error().message();
    const std::string echo((*result)->body.as_text());
    EXPECT_THAT(echo, HasSubstr(std::string(R"("method":")") + c.arriving_method + "\""));
    EXPECT_EQ(echo.find("OMAKk.secret") != std::string::npos, c.body_arrives) << echo;
  }
}

TEST_F(TransportIntegration, ARequestWithoutABodyFollowsA307ToAnotherOrigin) {
  ASSERT_NE(node_server(), nullptr);
  ASSERT_NE(other_origin_server(), nullptr);
  auto transport = make_transport();
  const std::string text =
      get_text(*transport,
               node_server()->url("/to?status=307&location=" + other_origin_server()->url("/ok")));
  EXPECT_EQ(text, R"({"ok":true})");
}

// The body is bounded after its content encoding is removed: an answer up to the bound
// arrives whole, one byte more fails as a body error, whatever the status.
TEST_F(TransportIntegration, AResponseBodyIsBoundedAfterDecoding) {
  ASSERT_NE(node_server(), nullptr);
  constexpr std::size_t kLimit = detail::kMaxResponseBodyBytes;
  struct Case {
    std::string path;
    bool arrives;
  };
  const std::string at = std::to_string(kLimit);
  const std::string over = std::to_string(kLimit + 1);
  const Case kCases[] = {
      {"/big?bytes=" + at, true},
      {"/big?length=1&bytes=" + at, true},
      {"/big-gzip?bytes=" + at, true},
      {"/big?bytes=" + over, false},
      {"/big?length=1&bytes=" + over, false},
      {"/big?status=500&bytes=" + over, false},
      {"/big-gzip?bytes=" + over, false},
  };
  auto transport = make_transport();
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.path);
    const std::string url = node_server()->url(c.path);
    auto result = post(*transport, url);
    ASSERT_TRUE(result.has_value());
    if (c.arrives) {
      ASSERT_TRUE(result->has_value()) << result->error().message();
      EXPECT_EQ((*result)->body.size(), kLimit);
    } else {
      ASSERT_FALSE(result->has_value());
      EXPECT_EQ(result->error().message(), "request or response body error for url (" + url + ")");
    }
  }
}

// What a huge answer makes the process hold, measured in a process of its own: a 3 GB body
// (streamed, and announced), 1 MB of gzip that expands to 1 GB, and an error status with a
// 100 MB body. Each fails as a body error once the 4 MiB bound is passed, and the peak resident
// memory grows by less than 32 MiB (the body buffer and its growth, about 8 MiB at most), or
// 128 MiB under a sanitizer, whose shadow memory grows with every byte touched.
TEST_F(TransportIntegration, AHugeAnswerKeepsThePeakMemorySmall) {
  ASSERT_NE(node_server(), nullptr);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  constexpr long kMaxGrowthKib = 128 * 1024;
#else
  constexpr long kMaxGrowthKib = 32 * 1024;
#endif
  const char* const kPaths[] = {
      "/big?bytes=3000000000",
      "/big?length=1&bytes=3000000000",
      "/big-gzip?bytes=1000000000",
      "/big?status=500&length=1&bytes=100000000",
  };
  for (const char* path : kPaths) {
    SCOPED_TRACE(path);
    const std::string url = node_server()->url(path);
    auto child = ChildProcess::spawn(TRELVO_ANSWER_MEMORY_HELPER, {node_server()->url("/ok"), url});
    const auto outcome = child.read_line(std::chrono::seconds(40));
    const auto growth = child.read_line(std::chrono::seconds(5));
    const auto status = child.wait(std::chrono::seconds(5));
    ASSERT_TRUE(outcome && growth && status);
    EXPECT_TRUE(exited_successfully(*status));
    EXPECT_EQ(*outcome, "error request or response body error for url (" + url + ")");
    ASSERT_TRUE(growth->starts_with("peak_growth_kib ")) << *growth;
    const long kib = std::stol(growth->substr(growth->find(' ') + 1));
    EXPECT_LT(kib, kMaxGrowthKib);
    std::cout << "[ figures  ] " << path << ": peak grew by " << kib << " KiB\n";
  }
}

// An answer that is no HTTP at all failed before any redirect: a send error.
TEST_F(TransportIntegration, AGarbageStatusLineIsASendError) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  const std::string url = node_server()->url("/garbage");
  auto result = post(*transport, url);
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().message(), "error sending request for url (" + url + ")");
}

// The password of a URL's user information is sent (as basic authentication) but never shown.
TEST_F(TransportIntegration, APasswordInTheUrlIsSentButNotShown) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  const std::string port = std::to_string(node_server()->port());
  auto sent = post(*transport, "http://user:TopSecretPw@127.0.0.1:" + port + "/echo");
  ASSERT_TRUE(sent && sent->has_value());
  // base64("user:TopSecretPw")
  EXPECT_THAT(std::string((*sent)->body.as_text()), HasSubstr("Basic dXNlcjpUb3BTZWNyZXRQdw=="));

  auto failed = post(*transport, "http://user:TopSecretPw@127.0.0.1:" + port + "/garbage");
  ASSERT_TRUE(failed && !failed->has_value());
  EXPECT_EQ(failed->error().message(),
            "error sending request for url (http://user:***@127.0.0.1:" + port + "/garbage)");
}

TEST_F(TransportIntegration, ABodyThatDoesNotDecodeIsADecodingError) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  const std::string url = node_server()->url("/bad-gzip");
  auto result = post(*transport, url);
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().message(), "error decoding response body for url (" + url + ")");
}

TEST_F(TransportIntegration, ABodyStillArrivingAtTheTotalTimeoutFails) {
  ASSERT_NE(node_server(), nullptr);
  HttpClientSettings settings;
  settings.total_timeout = std::chrono::milliseconds(500);
  auto transport = make_transport(settings);
  const std::string url = node_server()->url("/slow");
  auto result = post(*transport, url);
  ASSERT_TRUE(result && !result->has_value());
  EXPECT_EQ(result->error().message(), "request or response body error for url (" + url + ")");
}

TEST_F(TransportIntegration, SequentialRequestsToOneHostShareOneConnection) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  const int before = std::stoi(get_text(*transport, node_server()->url("/connections")));
  for (int i = 0; i < 100; ++i) {
    auto result = post(*transport, node_server()->url("/ok"));
    ASSERT_TRUE(result && result->has_value());
  }
  const int after = std::stoi(get_text(*transport, node_server()->url("/connections")));
  EXPECT_EQ(after, before);
}

// A client holds no descriptor before its first request, and none again once its pool has
// stayed idle past the age at which its connection could be reused.
TEST_F(TransportIntegration, AnIdleClientHoldsNoDescriptor) {
  ASSERT_NE(node_server(), nullptr);
  const auto descriptors = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                         std::filesystem::directory_iterator());
  };
  auto first = make_transport();  // the I/O context opens its own descriptors once
  const auto before = descriptors();
  HttpClientSettings settings;
  settings.max_idle_age = std::chrono::seconds(1);
  auto transport = make_transport(settings);
  EXPECT_EQ(descriptors(), before);
  for (int i = 0; i < 2; ++i) {
    auto result = post(*transport, node_server()->url("/ok"));
    ASSERT_TRUE(result && result->has_value());
    EXPECT_GT(descriptors(), before);
    EXPECT_TRUE(eventually([&] { return descriptors() == before; }));
  }
}

TEST_F(TransportIntegration, ConcurrentSendsFromSeveralThreadsAllComplete) {
  ASSERT_NE(node_server(), nullptr);
  auto transport = make_transport();
  const Url url = Url::parse(node_server()->url("/echo")).value();
  auto many = [&]() -> boost::asio::awaitable<int> {
    std::vector<std::future<TransportResult>> futures;
    for (int i = 0; i < 32; ++i) {
      futures.push_back(
          boost::asio::co_spawn(io_.context(),
                                post_request(*transport, url, "text/plain", {},
                                             SecretBytes::from_text("body-" + std::to_string(i))),
                                boost::asio::use_future));
    }
    int ok = 0;
    for (int i = 0; i < 32; ++i) {
      if (futures[i].wait_for(std::chrono::seconds(15)) != std::future_status::ready) continue;
      auto result = futures[i].get();
      ok += result &&
            std::string(result->body.as_text()).find("\"body-" + std::to_string(i) + "\"") !=
                std::string::npos;
    }
    co_return ok;
  };
  // Waiting on the futures blocks one worker; the others carry the sends.
  auto ok = io_.run(many());
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(*ok, 32);
}

TEST_F(TransportIntegration, ACancelledSendAbandonsTheExchange) {
  ASSERT_NE(node_server(), nullptr);
  using namespace boost::asio::experimental::awaitable_operators;
  auto transport = make_transport();
  const Url url = Url::parse(node_server()->url("/slow")).value();
  auto race = [&]() -> boost::asio::awaitable<bool> {
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::milliseconds(300));
    auto winner = co_await (post_request(*transport, url, "text/plain", {}, {}) ||
                            timer.async_wait(boost::asio::use_awaitable));
    co_return winner.index() == 1;
  };
  auto timer_won = io_.run(race());
  ASSERT_TRUE(timer_won.has_value());
  EXPECT_TRUE(*timer_won);
  EXPECT_TRUE(slow_answers_closed(*transport));
}

TEST_F(TransportIntegration, ShuttingTheRuntimeDownDropsAPendingSend) {
  ASSERT_NE(node_server(), nullptr);
  auto observer = make_transport();
  std::shared_ptr<HttpsTransport> transport;
  {
    IoThreads doomed;
    transport = std::make_shared<HttpsTransport>(build_http_client(doomed.executor()));
    boost::asio::co_spawn(doomed.context(),
                          post_request(*transport, Url::parse(node_server()->url("/slow")).value(),
                                       "text/plain", {}, SecretBytes::from_text("secret")),
                          boost::asio::detached);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (get_text(*observer, node_server()->url("/slow-active")) != "1" &&
           std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // The context goes away with the send suspended; the transport outlives it.
  }
  EXPECT_TRUE(slow_answers_closed(*observer));
  transport.reset();
}

}  // namespace
}  // namespace trelvo::auth
