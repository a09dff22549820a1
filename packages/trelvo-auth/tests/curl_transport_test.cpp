// HttpsTransport's checks before anything is sent; no server is involved (every URL points at
// a closed loopback port, so a check that failed to stop the request would show as a
// connection error instead).
#include "http/curl_transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "http/curl_transfer.hpp"
#include "support/io_threads.hpp"

namespace trelvo::auth {
namespace {

using ::testing::ElementsAre;
using testing::IoThreads;
using ::testing::Pair;

HttpRequest request_to(std::string url, HeaderList headers = {}, const char* method = "POST") {
  HttpRequest request;
  request.method = method;
  request.url = std::move(url);
  request.headers = std::move(headers);
  request.body = make_shared_body(SecretBytes::from_text("{}"));
  return request;
}

HeaderList one_header(std::string_view name, std::string_view value) {
  HeaderList headers;
  headers.push_back(header(name, value));
  return headers;
}

TEST(HttpsTransport, RefusesBadRequestsBeforeSendingAnything) {
  struct Case {
    const char* name;
    HttpRequest request;
    std::string message;
  };
  const std::string kUrl = "http://127.0.0.1:9/x";
  Case cases[] = {
      {"method with a space", request_to(kUrl, {}, "PO ST"), "invalid HTTP method"},
      {"empty method", request_to(kUrl, {}, ""), "invalid HTTP method"},
      {"line feed in a value", request_to(kUrl, one_header("x-a", "a\nb")),
       "failed to parse header value"},
      {"carriage return in a value", request_to(kUrl, one_header("x-a", "a\rInjected: 1")),
       "failed to parse header value"},
      {"nul in a value", request_to(kUrl, one_header("x-a", std::string_view("a\0b", 3))),
       "failed to parse header value"},
      {"DEL in a value", request_to(kUrl, one_header("x-a", "a\x7F")),
       "failed to parse header value"},
      {"value checked before the name", request_to(kUrl, one_header("bad name", "\x01")),
       "failed to parse header value"},
      {"header name with a space", request_to(kUrl, one_header("bad name", "v")),
       "builder error for url (http://127.0.0.1:9/x)"},
      {"empty header name", request_to(kUrl, one_header("", "v")),
       "builder error for url (http://127.0.0.1:9/x)"},
      {"header name with a colon", request_to(kUrl, one_header("a:b", "v")),
       "builder error for url (http://127.0.0.1:9/x)"},
      {"URL without host", request_to("https:///x"), "builder error for url (https:///x)"},
      {"scheme other than http", request_to("ftp://127.0.0.1:9/x"),
       "builder error for url (ftp://127.0.0.1:9/x)"},
      {"not a URL", request_to("not a url"), "builder error for url (not a url)"},
      {"bad value beats a bad URL", request_to("ftp://h/x", one_header("x-a", "\n")),
       "failed to parse header value"},
  };
  IoThreads io;
  auto transport = std::make_shared<HttpsTransport>(build_http_client(io.executor()));
  for (auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = io.run(transport->send(std::move(c.request)));
    ASSERT_TRUE(result.has_value());
    ASSERT_FALSE(result->has_value());
    EXPECT_EQ(result->error().message(), c.message);
  }
}

TEST(HttpsTransport, ConnectionFailureNamesTheUrl) {
  IoThreads io;
  auto transport = std::make_shared<HttpsTransport>(build_http_client(io.executor()));
  // Bytes 0x80 and above are allowed in values and sent as they are.
  auto result = io.run(transport->send(
      request_to("http://127.0.0.1:9/x", one_header("x-name", "gr\xC3\xBC\xC3\x9F"))));
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  EXPECT_EQ(result->error().kind(), TransportErrorKind::kSend);
  EXPECT_EQ(result->error().message(), "error sending request for url (http://127.0.0.1:9/x)");
  EXPECT_TRUE(result->error().cause().has_value());
}

TEST(TransportError, ShowsAPasswordInTheUrlAsStars) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case kCases[] = {
      {"http://user:TopSecretPw@127.0.0.1:9/x", "http://user:***@127.0.0.1:9/x"},
      {"https://:pw@h/", "https://:***@h/"},
      {"http://user:pw@h/a@b?c=d:e@f", "http://user:***@h/a@b?c=d:e@f"},
      {"http://user@h/x", "http://user@h/x"},
      {"http://user:@h/x", "http://user:@h/x"},
      {"http://h/x?a=b:c@d", "http://h/x?a=b:c@d"},
      {"not a url", "not a url"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(TransportError::client(TransportErrorKind::kSend, c.url).message(),
              std::string("error sending request for url (") + c.shown + ")");
  }
}

TEST(ResolveTransport, KeepsAGivenTransportAndBuildsOneOtherwise) {
  IoThreads io;
  auto given = std::make_shared<HttpsTransport>(build_http_client(io.executor()));
  EXPECT_EQ(resolve_transport(given, io.executor()), given);
  auto built = resolve_transport(nullptr, io.executor());
  EXPECT_NE(built, nullptr);
  EXPECT_NE(built, given);
}

TEST(ResponseHeaderPairs, LowerCasesNamesGroupsValuesAndDecodesLossily) {
  const std::string block =
      "HTTP/1.1 200 OK\r\n"
      "Content-Type: text/plain\r\n"
      "Set-Cookie: a=1\r\n"
      "X-Other:   padded value \t\r\n"
      "set-cookie: b=2\r\n"
      "X-Bytes: caf\xC3\xA9 \xFF\r\n"
      "X-Folded: first\r\n"
      "  second\r\n"
      "X-Empty:\r\n";
  const HeaderList pairs = detail::response_header_pairs(block);
  std::vector<std::pair<std::string, std::string>> plain;
  for (const auto& [name, value] : pairs) plain.emplace_back(name.reveal(), value.reveal());
  EXPECT_THAT(plain, ElementsAre(Pair("content-type", "text/plain"), Pair("set-cookie", "a=1"),
                                 Pair("set-cookie", "b=2"), Pair("x-other", "padded value"),
                                 Pair("x-bytes", "caf\xC3\xA9 \xEF\xBF\xBD"),
                                 Pair("x-folded", "first second"), Pair("x-empty", "")));
}

}  // namespace
}  // namespace trelvo::auth
