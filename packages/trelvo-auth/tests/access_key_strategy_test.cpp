/*
 * Drives AccessKeyStrategy through get_token with a fake transport, so answers are scripted and
 * requests inspected without a network. Strategies made by the fixture share that one transport: a
 * test queues an answer or error before the call that is to consume it, then looks at the recorded
 * requests. The record grows over a whole test, so later checks read its last entry or its total
 * size.
 */
#include "access_key_strategy.hpp"

#include <gmock/gmock.h>

#include <boost/asio/io_context.hpp>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "access_key_refresher.hpp"
#include "http/user_agent.hpp"
#include "support/authorise_body.hpp"
#include "support/fake_transport.hpp"
#include "support/jwt.hpp"
#include "support/matchers.hpp"
#include "support/run_inline.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

using testing::authorise_body;
using ::testing::ElementsAre;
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

// The quote inside the secret makes JSON escaping visible: the expected bodies below carry it as
// \", and a body pasted together without escaping would not match.
constexpr std::string_view kKey = "OMAKkey-1.s3cr\"et";

class AccessKeyStrategyTest : public ::testing::Test {
 protected:
  // Passing nullopt as base_url leaves the address to AccessKeyStrategy::create, which takes it
  // from OM_OTS_HOST or the ORN's region. Any other text must parse as a URL, because the result
  // is dereferenced unchecked.
  Result<AccessKeyStrategy> make(std::optional<std::string> base_url = "https://ots.example/prefix",
                                 std::optional<std::string> audience = std::nullopt) {
    AccessKeyStrategyConfig config{
        .access_key = SecretString(kKey),
        .workspace_orn = *Orn::parse("orn:eu-west-1.aws:" + std::string(kTestWorkspace) + ":x"),
        .audience = std::move(audience),
        .base_url = base_url ? std::optional(*Url::parse(*base_url)) : std::nullopt,
    };
    return AccessKeyStrategy::create(std::move(config), strategy_context());
  }

  // Keeps the defaults except for the transport. Each strategy gets its own context but the same
  // transport_, which is why a test can follow several strategies in one request record.
  StrategyContext strategy_context() {
    StrategyContext context =
        StrategyContext::with_defaults(context_.get_executor(), context_.get_executor());
    context.transport = transport_;
    return context;
  }

  // Without this, a value set in the developer's shell would redirect the strategies that are
  // built without a base URL.
  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  boost::asio::io_context context_;
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

TEST_F(AccessKeyStrategyTest, SendsTheKeyAsCompactJsonBelowTheBasePath) {
  auto strategy = make("https://ots.example/prefix", "aud-1");
  ASSERT_THAT(strategy, IsOk());
  transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
  ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
  const auto requests = transport_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].url, "https://ots.example/prefix/api/authorise");
  // ElementsAre fixes both the order and the number of headers, so a header added to the request
  // must be added here too.
  EXPECT_THAT(requests[0].headers, ElementsAre(Pair("content-type", "application/json"),
                                               Pair("user-agent", build_user_agent())));
  EXPECT_EQ(requests[0].body, R"({"accessKey":"OMAKkey-1.s3cr\"et","audience":"aud-1"})");
}

TEST_F(AccessKeyStrategyTest, BodyWithoutAudienceHasTheKeyAlone) {
  AccessKeyRefresher refresher(SecretString(kKey), *Url::parse("https://a.example/"), std::nullopt,
                               transport_);
  // Asks the refresher for its body directly, so no answer is queued. An absent audience drops the
  // member altogether instead of sending null.
  EXPECT_EQ(refresher.request_body().reveal(), R"({"accessKey":"OMAKkey-1.s3cr\"et"})");
}

TEST_F(AccessKeyStrategyTest, BaseAddressComesFromTheOverrideOrTheRegion) {
  {
    // A variable that is set but empty counts as no override, so the host is still built from the
    // ORN's region, eu-west-1.aws.
    ScopedEnvVar empty("OM_OTS_HOST", "");
    auto strategy = make(std::nullopt);
    ASSERT_THAT(strategy, IsOk());
    transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
    ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
    EXPECT_EQ(transport_->requests().back().url,
              "https://eu-west-1.aws.auth.trelvo.dev/api/authorise");
  }
  {
    ScopedEnvVar host("OM_OTS_HOST", "http://127.0.0.1:9/base");
    auto strategy = make(std::nullopt);
    ASSERT_THAT(strategy, IsOk());
    transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
    ASSERT_THAT(run_inline(strategy->get_token()), IsOk());
    EXPECT_EQ(transport_->requests().back().url, "http://127.0.0.1:9/base/api/authorise");
  }
  ScopedEnvVar malformed("OM_OTS_HOST", "not a url");
  // The override is parsed while the strategy is being built, so a malformed one fails in create
  // and not at the first get_token.
  EXPECT_THAT(make(std::nullopt), HasError(AuthErrorKind::InvalidUrl, ::testing::_));
  EXPECT_THAT(make("https://explicit.example/"), IsOk());  // an explicit address wins
}

TEST_F(AccessKeyStrategyTest, FromTextsTheOrnIsCheckedBeforeTheKey) {
  struct Case {
    const char* name;
    std::string orn;
    std::string key;
    std::optional<AuthErrorKind> error;  // none: built
    std::string message;
  };
  const std::string good_orn = "orn:eu-west-1.aws:" + std::string(kTestWorkspace);
  // The first two rows pair a bad ORN with a bad key, so getting InvalidOrn proves which check
  // runs first. In the last row the ":seg_1" suffix is accepted and leaves the workspace as it
  // was.
  const Case kCases[] = {
      {"both wrong: the ORN is reported", "orn:bad", "no-key", AuthErrorKind::InvalidOrn,
       "orn:bad"},
      {"ORN with an unknown region", "orn:mars-1.aws:" + std::string(kTestWorkspace), "no-key",
       AuthErrorKind::InvalidOrn, "mars-1"},
      {"key without prefix", good_orn, "key.secret", AuthErrorKind::InvalidAccessKeyError, ""},
      {"key without secret", good_orn, "OMAKkey.", AuthErrorKind::InvalidAccessKeyError, ""},
      {"both right", good_orn + ":seg_1", std::string(kKey), std::nullopt, ""},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto built =
        AccessKeyStrategy::create(c.orn, SecretString(std::string_view(c.key)), strategy_context());
    if (c.error) {
      // Rows that fail queue no answer: it would stay in the shared transport and be taken by a
      // later row.
      EXPECT_THAT(built, HasError(*c.error, HasSubstr(c.message)));
      continue;
    }
    ASSERT_THAT(built, IsOk());
    EXPECT_EQ(built->workspace().view(), kTestWorkspace);
    transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
    ASSERT_THAT(run_inline(built->get_token()), IsOk());
    EXPECT_EQ(transport_->requests().back().url,
              "https://eu-west-1.aws.auth.trelvo.dev/api/authorise");
    EXPECT_EQ(transport_->requests().back().body, R"({"accessKey":"OMAKkey-1.s3cr\"et"})");
  }
}

TEST_F(AccessKeyStrategyTest, FailedRequestsAndBadBaseAddressesAreReported) {
  auto strategy = make();
  transport_->push_error(TransportError::client(
      TransportErrorKind::kSend, "https://ots.example/prefix/api/authorise", "Connection refused"));
  EXPECT_THAT(run_inline(strategy->get_token()),
              HasError(AuthErrorKind::RequestError,
                       HasSubstr("for url (https://ots.example/prefix/api/authorise)")));

  // A URL with an opaque path has no segments to append to. create still accepts it as a base, and
  // the error appears only when get_token needs the request address.
  auto opaque = make("mailto:ops");
  ASSERT_THAT(opaque, IsOk());
  EXPECT_THAT(run_inline(opaque->get_token()), HasError(AuthErrorKind::InvalidUrl, ::testing::_));
}

TEST_F(AccessKeyStrategyTest, TokenOfAnotherWorkspaceIsRejectedOnEveryCallWithoutARequest) {
  auto strategy = make();
  TestClaims other;
  other.workspace = "\"ws:" + std::string(kOtherWorkspace) + "\"";
  transport_->push_response(200, authorise_body(other.jwt()));
  EXPECT_THAT(run_inline(strategy->get_token()),
              HasError(AuthErrorKind::WorkspaceMismatch, ::testing::_));
  EXPECT_THAT(run_inline(strategy->get_token()),
              HasError(AuthErrorKind::WorkspaceMismatch, ::testing::_));
  // Two calls but one request: the second verdict rests on what the first call fetched. A strategy
  // that dropped the rejected token would ask the service again every time.
  EXPECT_EQ(transport_->requests().size(), 1u);

  // A new strategy is needed here, since the first one would go on reporting the mismatch without
  // asking for this answer.
  auto undecodable = make();
  transport_->push_response(200, authorise_body("not-a-jwt"));
  EXPECT_THAT(run_inline(undecodable->get_token()),
              HasError(AuthErrorKind::InvalidToken, ::testing::_));
}

TEST_F(AccessKeyStrategyTest, TokenAlreadyExpiredIsAcceptedAndRefreshedAtTheNextCall) {
  auto strategy = make();
  // Order matters: the first call must meet the expired token and return it as it is. Fetching
  // again within that same call would use up the second answer too early.
  transport_->push_response(200, authorise_body(TestClaims{}.jwt(), 1));
  transport_->push_response(200, authorise_body(TestClaims{}.jwt()));
  EXPECT_THAT(run_inline(strategy->get_token()), IsOk());
  EXPECT_THAT(run_inline(strategy->get_token()), IsOk());
  EXPECT_EQ(transport_->requests().size(), 2u);
  EXPECT_EQ(transport_->unanswered(), 0u);
}

}  // namespace
}  // namespace trelvo::auth
