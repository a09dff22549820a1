/*
 * A federation strategy is run from construction to cached token against fakes. On a refresh it
 * takes an identity token from the source, posts it with the workspace id to the token service,
 * and keeps the access token from the answer; the fake clock decides when that token has expired.
 * Source results and transport answers are queued before get_token runs. The tests keep shared
 * pointers to the fakes, so they can count calls and inspect requests afterwards.
 */
#include "oidc_federation_strategy.hpp"

#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "http/user_agent.hpp"
#include "oidc_refresher.hpp"
#include "support/authorise_body.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_identity_token_source.hpp"
#include "support/fake_token_store.hpp"
#include "support/fake_transport.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"
#include "support/run_inline.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using testing::authorise_body;
using ::testing::ElementsAre;
using testing::FakeClock;
using testing::FakeIdentityTokenSource;
using testing::FakeTokenStore;
using testing::FakeTransport;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::kOtherWorkspace;
using testing::kTestWorkspace;
using ::testing::Pair;
using testing::run_inline;
using testing::ScopedEnvVar;
using testing::TestClaims;

// The middle part is the region, which reappears in the default service address; the last part is
// the workspace that returned tokens must belong to.
const std::string kOrn = "orn:eu-west-1.aws:" + std::string(kTestWorkspace);

// GoogleTest builds a new fixture for each test, so queues and counters start empty there. Rows of
// a table inside one test share the same fakes.
class OidcFederationStrategyTest : public ::testing::Test {
 protected:
  // Starts from the defaults and swaps in the fake clock and transport, so no test depends on real
  // time or a network. Each strategy gets its own context but the same fakes.
  StrategyContext context() {
    StrategyContext context =
        StrategyContext::with_defaults(io_.get_executor(), io_.get_executor());
    context.clock = clock_;
    context.transport = transport_;
    return context;
  }
  // Passing nullopt and passing an empty string are different inputs here; a test below checks
  // that they have the same effect.
  Result<OidcFederationStrategy> make(std::optional<std::string_view> endpoint,
                                      std::string_view orn = kOrn) {
    return OidcFederationStrategy::create(orn, source_, endpoint, context());
  }
  // The URL of the one request that a first get_token sends.
  std::string first_request_url(Result<OidcFederationStrategy>& strategy) {
    // A construction error is turned into text, so that a table row can state its expected
    // outcome, address or failure, as one string.
    if (!strategy) return "construction failed: " + strategy.error().message();
    source_->push("id-token");
    transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
    auto token = run_inline(strategy->get_token());
    const auto requests = transport_->requests();
    if (!token || requests.empty()) return "no token";
    // The transport keeps the requests of earlier rows too, so the newest one is at the back.
    return requests.back().url;
  }

  // Keeps a value from the surrounding environment from changing the service address in tests that
  // expect none.
  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  // The strategies hold executors of this context. They are locals of the test bodies, so they are
  // gone before the fixture destroys it.
  boost::asio::io_context io_;
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>();
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
  std::shared_ptr<FakeIdentityTokenSource> source_ = std::make_shared<FakeIdentityTokenSource>();
};

TEST_F(OidcFederationStrategyTest, ExchangesTheIdentityTokenForTheWorkspaceBelowTheBasePath) {
  auto strategy = make("https://ots.example/base");
  ASSERT_THAT(strategy, IsOk());
  // Contains a quote and a backslash, the characters that would break the JSON body if copied as
  // they are. The body checked below has them as \" and \\.
  source_->push(R"(id."tok\en)");
  const std::string jwt = TestClaims{}.jwt();
  transport_->push_response(200, authorise_body(jwt));
  auto token = run_inline(strategy->get_token());
  ASSERT_THAT(token, IsOk());
  EXPECT_EQ(token->token.reveal(), jwt);
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://ots.example/base/api/authorise");
  // ElementsAre fixes the number and the order of the headers, so an extra header fails the test
  // as well.
  EXPECT_THAT(requests[0].headers, ElementsAre(Pair("content-type", "application/json"),
                                               Pair("user-agent", build_user_agent())));
  EXPECT_EQ(requests[0].body, R"({"oidcToken":"id.\"tok\\en","workspaceId":")" +
                                  std::string(kTestWorkspace) + R"("})");
}

// The ORN is checked first, then a non-empty endpoint is used, then a non-empty OM_OTS_HOST, and
// last the address built from the region. A source that loses is not validated: the malformed
// override does no harm once an endpoint is given.
TEST_F(OidcFederationStrategyTest, ConstructionChoosesTheBaseAddressInItsOrder) {
  struct Case {
    const char* name;
    std::optional<std::string> endpoint;
    std::optional<std::string> ots_host;
    std::string orn;
    std::string url;  // of the request, or "construction failed: " and the message
  };
  // The region part of kOrn, "eu-west-1.aws", becomes the front of the host name.
  const std::string region_url = "https://eu-west-1.aws.auth.trelvo.dev/api/authorise";
  const Case kCases[] = {
      {"no endpoint, no override: the region", std::nullopt, std::nullopt, kOrn, region_url},
      {"empty endpoint counts as none", "", "http://127.0.0.1:9/o", kOrn,
       "http://127.0.0.1:9/o/api/authorise"},
      {"empty override counts as none", std::nullopt, "", kOrn, region_url},
      {"an endpoint wins over a malformed override", "https://e.example/p/", "not a url", kOrn,
       "https://e.example/p/api/authorise"},
      {"query and fragment of the base are dropped", "https://e.example/p?q=1#f", std::nullopt,
       kOrn, "https://e.example/p/api/authorise"},
      {"a trailing segment of the ORN is dropped", std::nullopt, std::nullopt, kOrn + ":role-1",
       region_url},
      {"malformed override", std::nullopt, "not a url", kOrn, "construction failed: Invalid URL: "},
      {"malformed endpoint", "ots.example", std::nullopt, kOrn,
       "construction failed: Invalid URL: "},
      {"endpoint is not trimmed", "https://e.example/ x", std::nullopt, kOrn,
       "https://e.example/%20x/api/authorise"},
      {"malformed ORN, before the endpoint", "ots.example", std::nullopt, "orn:eu-west-1.aws:x",
       "construction failed: Invalid workspace ORN: Invalid ORN: orn:eu-west-1.aws:x"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // Overrides the fixture's setting for one row. It must be in place before make, because the
    // address is chosen during construction, as the "malformed override" row shows.
    ScopedEnvVar host("OM_OTS_HOST", c.ots_host);
    // The view points into the row, which outlives the strategy. An unset endpoint has to stay
    // nullopt, as dereferencing it would be undefined.
    auto strategy =
        make(c.endpoint ? std::optional<std::string_view>(*c.endpoint) : std::nullopt, c.orn);
    // A prefix is enough, so the malformed rows need not repeat the parser's explanation after
    // "Invalid URL: ".
    EXPECT_THAT(first_request_url(strategy), ::testing::StartsWith(c.url));
  }
}

TEST_F(OidcFederationStrategyTest, SourceFailureEndsTheRefreshWithoutARequest) {
  auto strategy = make("https://ots.example/");
  ASSERT_THAT(strategy, IsOk());
  // The source's error must come out of get_token with its kind and text unchanged.
  source_->push(AuthError::server_error("getJwt callback did not run"));
  EXPECT_THAT(run_inline(strategy->get_token()),
              HasError(AuthErrorKind::ServerError, "Server error: getJwt callback did not run"));
  EXPECT_TRUE(transport_->requests().empty());
  // Not replayed: the next call asks the source again.
  source_->push("id-token");
  transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
  EXPECT_THAT(run_inline(strategy->get_token()), IsOk());
  EXPECT_EQ(source_->calls(), 2);
}

TEST_F(OidcFederationStrategyTest, SourceIsAskedOncePerRefreshAndNeverForACachedToken) {
  auto strategy = make("https://ots.example/");
  ASSERT_THAT(strategy, IsOk());
  source_->push("first");
  // The expiry is set to 600 seconds from now, so the second get_token below is served from the
  // cache. Advancing by 600 lands exactly on the expiry, and the token already counts as expired
  // at that instant.
  transport_->push_response(200, authorise_body(TestClaims{}.jwt(), clock_->now() + 600));
  ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
  ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
  EXPECT_EQ(source_->calls(), 1);
  clock_->advance(600);  // expired: a new identity token for the next refresh
  source_->push("second");
  transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
  ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
  EXPECT_EQ(source_->calls(), 2);
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_THAT(requests[1].body, HasSubstr(R"("oidcToken":"second")"));
}

TEST_F(OidcFederationStrategyTest, AnswersOfTheTokenServiceBecomeErrors) {
  struct Case {
    const char* name;
    std::optional<std::uint16_t> status;  // none: the transport fails
    std::string body;
    AuthErrorKind kind;
    std::string message;
  };
  // The kind depends on where things fail: a 500 is a ServerError carrying status and text, while
  // a 200 that cannot be read and a failed transport are both RequestErrors. A 402 with an empty
  // body falls back to the default message.
  const Case kCases[] = {
      {"402 without body", 402, "", AuthErrorKind::UsageLimitExceeded,
       std::string(kUsageLimitDefaultMessage)},
      {"500 with text", 500, "oops", AuthErrorKind::ServerError, "Server error: 500: oops"},
      {"2xx that is no answer", 200, "{}", AuthErrorKind::RequestError, "missing field"},
      {"transport failure", std::nullopt, "", AuthErrorKind::RequestError,
       "Request to the auth server failed: "},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // A new strategy for each row, so that no state from the previous failure reaches the next
    // one.
    auto strategy = make("https://ots.example/");
    ASSERT_THAT(strategy, IsOk());
    source_->push("id-token");
    if (c.status) {
      transport_->push_response(*c.status, c.body);
    } else {
      transport_->push_error(
          TransportError::client(TransportErrorKind::kSend, "https://ots.example/", "refused"));
    }
    EXPECT_THAT(run_inline(strategy->get_token()), HasError(c.kind, HasSubstr(c.message)));
  }
}

TEST_F(OidcFederationStrategyTest, TokenOfAnotherWorkspaceFailsWhileItIsCached) {
  auto strategy = make("https://ots.example/");
  ASSERT_THAT(strategy, IsOk());
  TestClaims other;
  // The claim value brings its own JSON quotes, like the sub claim in the store test below.
  other.workspace = "\"ws:" + std::string(kOtherWorkspace) + "\"";
  source_->push("id-token");
  transport_->push_response(200, authorise_body(other.jwt()));
  // The second call must fail in the same way without a new request. The workspace check therefore
  // applies to the cached token on each call, and a mismatch does not set off another exchange.
  for (int call = 0; call < 2; ++call) {
    EXPECT_THAT(run_inline(strategy->get_token()),
                HasError(AuthErrorKind::WorkspaceMismatch, HasSubstr(kOtherWorkspace)));
  }
  EXPECT_EQ(transport_->requests().size(), 1u);
  EXPECT_EQ(source_->calls(), 1);
}

TEST_F(OidcFederationStrategyTest, StoreIsAskedFirstAndGetsEveryRefreshedToken) {
  const std::string stored_jwt = TestClaims{}.jwt();
  auto store = std::make_shared<FakeTokenStore>();
  // Thirty seconds are left: enough to hand the token out, too few to count as fresh.
  store->control().to_load =
      Token::bearer(SecretString(std::string_view(stored_jwt)), clock_->now() + 30);
  // The store is shared with the strategy, so the test can still read its counters through
  // control().
  auto strategy = OidcFederationStrategy::create_with_store(kOrn, source_, SharedTokenStore(store),
                                                            "https://ots.example/", context());
  ASSERT_THAT(strategy, IsOk());
  // The stored token is valid but not fresh: it is handed out while a refresh runs.
  const std::string new_jwt = TestClaims{.sub = R"("user:new")"}.jwt();
  source_->push("id-token");
  transport_->push_response(200, authorise_body(new_jwt));
  // The caller gets the stored token, yet the refresh has finished by the time run_inline returns,
  // since the new token is already saved. The next call then finds the new one in memory and does
  // not load from the store again.
  auto first = run_inline(strategy->get_token());
  ASSERT_THAT(first, IsOk());
  EXPECT_EQ(first->token.reveal(), stored_jwt);
  EXPECT_EQ(store->control().loads, 1);
  ASSERT_EQ(store->control().saved.size(), 1u);
  EXPECT_EQ(store->control().saved[0].access_token.reveal(), new_jwt);
  auto second = run_inline(strategy->get_token());
  ASSERT_THAT(second, IsOk());
  EXPECT_EQ(second->token.reveal(), new_jwt);
  EXPECT_EQ(store->control().loads, 1);
}

TEST(OidcRefresherTest, BodyIsCompactWithTheTwoMembersInOrder) {
  // Dereferenced without a check, so kTestWorkspace has to be a valid workspace id.
  const auto workspace = *WorkspaceId::parse(kTestWorkspace);
  EXPECT_EQ(OidcRefresher::request_body("", workspace).reveal(),
            R"({"oidcToken":"","workspaceId":")" + std::string(kTestWorkspace) + R"("})");
  EXPECT_EQ(OidcRefresher::request_body("a\nb\x01", workspace).reveal(),
            R"({"oidcToken":"a\nb\u0001","workspaceId":")" + std::string(kTestWorkspace) + R"("})");
}

}  // namespace
}  // namespace trelvo::auth
