/*
 * Runs post_request, post_json and post_form against a scripted FakeTransport and checks the exact
 * method, URL, headers and body that reach it. A request test first queues a reply or an error,
 * then runs the coroutine to its end on IoThreads, and only then reads the recorded requests back.
 * The last test leaves the queue empty on purpose. The text_lossy table needs no transport, since
 * it fills an HttpResponse by hand.
 */
#include "transport.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "http/user_agent.hpp"
#include "json/json_writer.hpp"
#include "support/fake_transport.hpp"
#include "support/io_threads.hpp"

namespace trelvo::auth {
namespace {

using ::testing::ElementsAre;
using testing::FakeTransport;
using testing::IoThreads;

Url url_of(std::string_view text) { return Url::parse(text).value(); }
using ::testing::Pair;

TEST(PostRequest, SendsCallerHeadersThenContentTypeThenUserAgent) {
  IoThreads io;
  FakeTransport transport;
  transport.push_response(200, "{}");
  HeaderList headers;
  // The repeated x-extra name has two values because ElementsAre checks order and count: merging,
  // dropping or reordering caller headers would fail the match.
  headers.push_back(header("authorization", "Bearer abc"));
  headers.push_back(header("x-extra", "1"));
  headers.push_back(header("x-extra", "2"));

  auto result = io.run(post_request(transport, url_of("https://example.test/api/authorise"),
                                    "application/json", std::move(headers),
                                    SecretBytes::from_text(R"({"accessKey":"k"})")));

  // Two layers are checked before the double dereference below: the outer one says that the run
  // produced a result, the inner one that the request got a response and not a TransportError.
  ASSERT_TRUE(result && result->has_value());
  EXPECT_EQ((*result)->status, 200);
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://example.test/api/authorise");
  EXPECT_THAT(requests[0].headers,
              ElementsAre(Pair("authorization", "Bearer abc"), Pair("x-extra", "1"),
                          Pair("x-extra", "2"), Pair("content-type", "application/json"),
                          Pair("user-agent", std::string(build_user_agent()))));
  EXPECT_EQ(requests[0].body, R"({"accessKey":"k"})");
}

TEST(PostRequest, DoesNotDeduplicateACallerContentType) {
  IoThreads io;
  FakeTransport transport;
  transport.push_response(204, "");
  HeaderList headers;
  // HTTP header names ignore case, so this names the same header as the content type argument.
  // Both must go out, the caller's first and with its own spelling.
  headers.push_back(header("Content-Type", "text/plain"));

  auto result = io.run(post_request(transport, url_of("http://127.0.0.1:1/x"), "application/json",
                                    std::move(headers), SecretBytes()));

  ASSERT_TRUE(result && result->has_value());
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(
      requests[0].headers,
      ElementsAre(Pair("Content-Type", "text/plain"), Pair("content-type", "application/json"),
                  Pair("user-agent", std::string(build_user_agent()))));
  EXPECT_EQ(requests[0].body, "");
}

TEST(PostRequest, ReturnsTheTransportErrorUnchanged) {
  IoThreads io;
  FakeTransport transport;
  transport.push_error(
      TransportError::client(TransportErrorKind::kSend, "https://h.test/", "Connection refused"));

  auto result = io.run(post_request(transport, url_of("https://h.test/"), "application/json", {},
                                    SecretBytes::from_text("{}")));

  // A transport failure comes back as a value: the run itself completes, and the inner result
  // holds the error.
  ASSERT_TRUE(result.has_value());
  ASSERT_FALSE(result->has_value());
  // The queued "Connection refused" must stay out of message(), which names the URL, and be
  // readable through cause().
  EXPECT_EQ(result->error().message(), "error sending request for url (https://h.test/)");
  EXPECT_EQ(result->error().cause(), "Connection refused");
}

TEST(PostRequest, KeepsNoReferenceToItsArguments) {
  IoThreads io;
  FakeTransport transport;
  transport.push_response(200, "ok");
  // The optional lets the task be made inside the block and run after it. An asio awaitable does
  // not start its body until it is awaited, so whatever the body needs from the arguments must
  // already be held by the task.
  std::optional<boost::asio::awaitable<TransportResult>> task;
  {
    auto url = std::make_unique<Url>(url_of("https://example.test/late"));
    std::string type = "application/x-www-form-urlencoded";
    task.emplace(post_request(transport, *url, type, {}, SecretBytes::from_text("a=b")));
    // Both arguments are spoiled before the task first runs. A kept reference to the Url would
    // dangle, and a kept view of the type would read a row of x characters, since the assignment
    // keeps the length.
    url.reset();
    type.assign(type.size(), 'x');
  }
  // An awaitable can be moved but not copied, so it is moved out of the optional to be run.
  auto result = io.run(std::move(*task));
  ASSERT_TRUE(result && result->has_value());
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://example.test/late");
  // With no caller headers, the content type is the first entry.
  EXPECT_EQ(requests[0].headers[0].second, "application/x-www-form-urlencoded");
}

TEST(PostJson, SendsTheJsonTextWithOnlyContentTypeAndUserAgent) {
  IoThreads io;
  FakeTransport transport;
  transport.push_response(200, "{}");

  SecretString json;
  JsonObjectWriter writer(json, JsonStyle::kCompact);
  writer.string_field("oidcToken", "t");
  writer.string_field("workspaceId", "w");
  writer.finish();

  auto result = io.run(post_json(transport, url_of("https://example.test/api/authorise"), json));

  ASSERT_TRUE(result && result->has_value());
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_THAT(requests[0].headers,
              ElementsAre(Pair("content-type", "application/json"),
                          Pair("user-agent", std::string(build_user_agent()))));
  // The body must match byte for byte: fields in the order they were written, with no white space
  // between them.
  EXPECT_EQ(requests[0].body, R"({"oidcToken":"t","workspaceId":"w"})");
}

TEST(PostForm, EncodesTheFieldsInOrderAsAForm) {
  IoThreads io;
  FakeTransport transport;
  transport.push_response(200, "{}");
  // The values exercise the form encoding: a space becomes +, while &, =, /, ~ and : are
  // percent-encoded. The two UTF-8 bytes of é are encoded one by one, giving %C3%A9. Underscore
  // and hyphen stay as they are.
  const FormField fields[] = {
      {"client_id", "cli ent"},
      {"device_code", "a&b=c/d~\xC3\xA9"},
      {"grant_type", "urn:ietf:params:oauth:grant-type:device_code"},
  };

  auto result =
      io.run(post_form(transport, url_of("https://example.test/oauth/device/token"), fields));

  ASSERT_TRUE(result && result->has_value());
  const auto requests = transport.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].url, "https://example.test/oauth/device/token");
  EXPECT_THAT(requests[0].headers,
              ElementsAre(Pair("content-type", "application/x-www-form-urlencoded"),
                          Pair("user-agent", std::string(build_user_agent()))));
  EXPECT_EQ(requests[0].body,
            "client_id=cli+ent&device_code=a%26b%3Dc%2Fd%7E%C3%A9"
            "&grant_type=urn%3Aietf%3Aparams%3Aoauth%3Agrant-type%3Adevice_code");
}

TEST(TextLossy, ReplacesEachMaximalInvalidSubpartWithOneReplacementCharacter) {
  struct Case {
    const char* name;
    // Held as std::string so that a row can contain a NUL: the explicit length 3 keeps all of a,
    // NUL and b, where a plain char pointer would end after a.
    std::string body;
    std::string text;
  };
  // U+FFFD in UTF-8.
  const std::string r = "\xEF\xBF\xBD";
  // A cut-off but so far valid sequence counts as one unit, so E2 82 gives one replacement. E0
  // must be followed by A0 to BF, so in E0 80 80 no two bytes belong together and three
  // replacements come out. ED A0 and F4 90 break at the second byte in the same way.
  const Case kCases[] = {
      {"empty", "", ""},
      {"ascii", "hello", "hello"},
      {"valid multibyte", "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80",
       "gr\xC3\xBC\xC3\x9F \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"lone continuation", "a\x80z", "a" + r + "z"},
      {"invalid lead bytes", "\xC0\xC1\xF5\xFF", r + r + r + r},
      {"truncated three-byte at end", "a\xE2\x82", "a" + r},
      {"truncated four-byte then ascii", "\xF0\x9F\x98z", r + "z"},
      {"overlong three-byte", "\xE0\x80\x80", r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r},
      {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"nul byte kept", std::string("a\0b", 3), std::string("a\0b", 3)},
      {"html error page", "<html><body>500</body></html>", "<html><body>500</body></html>"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    HttpResponse response;
    response.body = SecretBytes::from_text(c.body);
    EXPECT_EQ(response.text_lossy().reveal(), c.text);
  }
}

TEST(FakeTransport, AnUnscriptedRequestFailsTheTestInsteadOfHanging) {
  IoThreads io;
  FakeTransport transport;
  std::optional<TransportResult> result;
  // Expects exactly one non-fatal failure containing this text and absorbs it, so the test itself
  // still passes. The form for all threads is needed because the failure may be raised on an
  // IoThreads thread, not on this one.
  EXPECT_NONFATAL_FAILURE_ON_ALL_THREADS(
      result = *io.run(post_request(transport, url_of("https://h.test/"), "text/plain", {}, {})),
      "unscripted request");
  // The request must also finish, with an error, so that its caller is not left waiting.
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->has_value());
}

}  // namespace
}  // namespace trelvo::auth
