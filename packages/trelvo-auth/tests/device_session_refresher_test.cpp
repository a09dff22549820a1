/*
 * Drives the refresh of a stored device session through a strategy's get_token, with a scripted
 * transport, a clock the test moves and a real profile directory. A refresh takes the profile
 * lock, looks at auth.json again, and then either takes over a session that another holder stored
 * or sends its own refresh token and saves the answer. The tests steer it into these outcomes and
 * into failures at each step, then check what was sent, what auth.json holds and whether the lock
 * is free. Tests that change auth.json build the strategy first, because it keeps the session it
 * read at construction.
 */
#include "device_session_refresher.hpp"

#include <gmock/gmock.h>
#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <optional>
#include <string>

#include "device_session_strategy.hpp"
#include "support/device_session_profile.hpp"
#include "support/device_session_runner.hpp"
#include "support/matchers.hpp"
#include "support/temp_config_dir.hpp"

namespace trelvo::auth {
namespace {

namespace fs = std::filesystem;
using ::testing::_;
using testing::DeviceSessionRunner;
using testing::eventually;
using testing::HasError;
using ::testing::HasSubstr;
using testing::IsOk;
using testing::profile_lock_is_free;
using testing::refresh_answer;
using testing::ScopedEnvVar;
using testing::seed_profile;
using testing::session_jwt;
using ::testing::StartsWith;
using testing::stored_refresh_token;
using testing::StoredSession;

// A transport whose answer never comes: the request stays pending until its coroutine is
// destroyed.
class HangingTransport final : public HttpTransport {
 public:
  // The flag is raised before the coroutine suspends, so a test that sees it knows the request is
  // in flight. The timer lives in the coroutine frame, so destroying the frame cancels the wait.
  boost::asio::awaitable<TransportResult> send(HttpRequest) override {
    entered.store(true);
    boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor,
                                    std::chrono::hours(1));
    co_await timer.async_wait(boost::asio::use_awaitable);
    co_return unexpected(TransportError::client(TransportErrorKind::kSend, "", "woke"));
  }
  // Atomic because a runtime worker sets it while the test thread polls it.
  std::atomic<bool> entered{false};
};

// Writes to files fail with EFBIG while it lives (SIGXFSZ ignored); reading still works.
class ScopedFileSizeLimit {
 public:
  // The signal is ignored before the limit drops, because the default action of SIGXFSZ ends the
  // process. Both settings are process-wide, so an instance should enclose just the call that is
  // meant to fail.
  ScopedFileSizeLimit() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_handler_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit tiny = saved_;
    // Only the soft limit changes, so the destructor can raise it again without privileges. With a
    // limit of 1, a file can still receive its first byte, but nothing beyond it.
    tiny.rlim_cur = 1;
    ::setrlimit(RLIMIT_FSIZE, &tiny);
  }
  // Undoes the steps in reverse order, so SIGXFSZ stays ignored for as long as the small limit is
  // in force.
  ~ScopedFileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_handler_);
  }

 private:
  rlimit saved_{};
  sighandler_t previous_handler_ = nullptr;
};

// Gives each test a profile whose session has already expired, so the first get_token has to
// refresh or take over. Requests, time and files are all reached through the members.
class DeviceSessionRefreshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = seed_profile(config_, StoredSession{}.token());
    // An empty path means that seeding failed. A fatal failure in SetUp keeps the test body from
    // running on a missing profile.
    ASSERT_FALSE(dir_.empty());
    store_expired_session();
  }
  // auth.json holds an expired session with the refresh token rt-0.
  void store_expired_session() {
    StoredSession s;
    s.expires_at = runner_.clock().now() - 1;
    ASSERT_THAT(save_token_file(dir_, s.token()), IsOk());
  }

  // With the default arguments the requests go to runner_.transport(), which the tests script. A
  // context passed in replaces the runner's, which lets a test choose the executor for blocking
  // work.
  Result<DeviceSessionStrategy> make(std::shared_ptr<HttpTransport> transport = nullptr,
                                     std::optional<StrategyContext> context = std::nullopt) {
    return DeviceSessionStrategy::from_profile(
        DeviceSessionStrategyConfig{.base_url = std::nullopt,
                                    .source = ProfileSource{ProfileSource::WorkspaceDir{dir_}},
                                    .transport = std::move(transport)},
        context ? *context : runner_.context());
  }
  // Another holder of the profile refreshed it: auth.json now holds its session.
  void rotate_elsewhere(const std::string& marker, const std::string& refresh_token) {
    StoredSession s;
    s.access_token = session_jwt(marker);
    s.refresh_token = refresh_token;
    // One hour ahead on the runner's clock, so a later advance of 4000 s is enough to pass this
    // expiry.
    s.expires_at = runner_.clock().now() + 3600;
    ASSERT_THAT(save_token_file(dir_, s.token()), IsOk());
  }

  // Declared first, so the variable is cleared before the other members are built and restored
  // after they are gone. A value left in the environment would replace the address taken from the
  // session's issuer.
  ScopedEnvVar no_override_{"OM_OTS_HOST", std::nullopt};
  testing::TempConfigDir config_;
  DeviceSessionRunner runner_;
  fs::path dir_;
};

// Each row scripts one answer and names the error it must become. The status alone does not
// decide: a 400 is mapped by its error code, a 402 depends on om_code, and a 200 whose body lacks
// a field is a RequestError, not a ServerError.
TEST_F(DeviceSessionRefreshTest, ErrorAnswersBecomeTheirErrorsAndWriteNothing) {
  struct Case {
    std::uint16_t status;
    const char* body;
    AuthErrorKind kind;
    const char* message;
  };
  const Case kCases[] = {
      {400, R"({"error":"invalid_grant","error_description":"spent"})", AuthErrorKind::InvalidGrant,
       "Invalid grant"},
      {400, R"(["access_denied"])", AuthErrorKind::AccessDenied, ""},
      {401, R"({"error":"invalid_client"})", AuthErrorKind::InvalidClient, ""},
      // Codes are compared exactly; other codes show their description alone.
      {400, R"({"error":"Invalid_Grant","error_description":"said so"})",
       AuthErrorKind::ServerError, "Server error: said so"},
      {503, R"({"error":"temporarily_unavailable"})", AuthErrorKind::ServerError, "Server error: "},
      // The JSON reader's description of the problem, not the body.
      {400, "<html>secret-looking body</html>", AuthErrorKind::ServerError,
       "Server error: 400: unparseable error body: expected value at line 1 column 1"},
      {400, R"({"error":null})", AuthErrorKind::ServerError,
       "400: unparseable error body: invalid"},
      {402, "", AuthErrorKind::UsageLimitExceeded, ""},
      {402, R"({"om_code":"ORG_NOT_PROVISIONED","error_description":" no org "})",
       AuthErrorKind::OrgNotProvisioned, "no org"},
      {200, R"({"access_token":"a"})", AuthErrorKind::RequestError, "missing field"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.body);
    // Each row starts from a rewritten file and a new strategy, so nothing an earlier row did can
    // influence the next one.
    store_expired_session();
    auto strategy = make();
    ASSERT_THAT(strategy, IsOk());
    runner_.transport().push_response(c.status, c.body);
    auto got = runner_.get(*strategy);
    EXPECT_THAT(got, HasError(c.kind, HasSubstr(c.message)));
    // EXPECT_THAT does not end the test when it fails, so the result is checked again before
    // error() is read.
    if (!got) {
      EXPECT_THAT(got.error().message(), ::testing::Not(HasSubstr("secret-looking")));
    }
    EXPECT_EQ(stored_refresh_token(dir_), "rt-0");
  }
}

// The lifetime is the largest 64-bit value. Added to the current time with wrapping, it would give
// now - 1, an expiry in the past, and the next call would send another request; the sum has to
// stop at the maximum instead.
TEST_F(DeviceSessionRefreshTest, ExpiryInTheFarFutureSaturatesInsteadOfWrapping) {
  auto strategy = make();
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(
      200, refresh_answer(session_jwt("new"), "rt-1", std::numeric_limits<std::uint64_t>::max()));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  auto saved = load_token_file(dir_, "auth.json");
  ASSERT_THAT(saved, IsOk());
  EXPECT_EQ(saved->expires_at, std::numeric_limits<std::uint64_t>::max());
  // The session stays fresh: no further request however far the engine's clock moves.
  runner_.clock().set(std::numeric_limits<std::uint64_t>::max() - 1000);
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  EXPECT_EQ(runner_.transport().requests().size(), 1u);
}

// The strategy is built while the file holds rt-0 and then finds rt-9 there. The differing refresh
// token tells it that someone else has refreshed, so it adopts that session instead of spending
// its own token.
TEST_F(DeviceSessionRefreshTest, SessionRotatedElsewhereIsTakenOverWithoutARequest) {
  auto strategy = make();
  ASSERT_THAT(strategy, IsOk());
  rotate_elsewhere("elsewhere", "rt-9");
  const auto before = testing::read_whole_file(dir_ / "auth.json");
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "elsewhere");
  EXPECT_TRUE(runner_.transport().requests().empty());
  EXPECT_EQ(testing::read_whole_file(dir_ / "auth.json"), before);  // left as found
  EXPECT_TRUE(profile_lock_is_free(dir_));
  // The next refresh uses the session taken over.
  runner_.clock().advance(4000);
  runner_.transport().push_response(200, refresh_answer(session_jwt("next"), "rt-10"));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "next");
  EXPECT_THAT(runner_.transport().requests().at(0).body, HasSubstr("refresh_token=rt-9"));
  EXPECT_EQ(stored_refresh_token(dir_), "rt-10");
}

// A takeover needs a readable file with a refresh token other than the one in memory. In these
// cases that is lacking, so the strategy falls back on rt-0 from memory, and the save afterwards
// replaces or recreates the file.
TEST_F(DeviceSessionRefreshTest, StoredFileWithTheSameOrNoUsableRefreshTokenIsRefreshed) {
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> edit;
  };
  const Case kCases[] = {
      {"same refresh token", [](const fs::path&) {}},
      {"unparseable file", [](const fs::path& dir) { std::ofstream(dir / "auth.json") << "{"; }},
      {"file gone", [](const fs::path& dir) { fs::remove(dir / "auth.json"); }},
      {"stored session without refresh token",
       [](const fs::path& dir) {
         StoredSession s;
         s.refresh_token.reset();
         (void)save_token_file(dir, s.token());
       }},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    store_expired_session();
    auto strategy = make();
    ASSERT_THAT(strategy, IsOk());
    // The edit has to follow make(): the strategy must have read a good session first, since
    // construction fails on a missing or broken auth.json.
    c.edit(dir_);
    runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
    EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
    // The transport keeps the requests of all the cases so far, so the last one belongs to this
    // case.
    EXPECT_THAT(runner_.transport().requests().back().body, HasSubstr("refresh_token=rt-0"));
    EXPECT_EQ(stored_refresh_token(dir_), "rt-1");
  }
}

TEST_F(DeviceSessionRefreshTest, TheLockIsReleasedOnEveryWayOut) {
  struct Case {
    const char* name;
    std::function<void(testing::FakeTransport&)> script;
    std::optional<AuthErrorKind> failure;
  };
  const Case kCases[] = {
      {"success", [](auto& t) { t.push_response(200, refresh_answer(session_jwt("new"), "rt-1")); },
       std::nullopt},
      {"transport failure",
       [](auto& t) { t.push_error(TransportError::client(TransportErrorKind::kSend, "", "down")); },
       AuthErrorKind::RequestError},
      {"invalid_grant", [](auto& t) { t.push_response(400, R"({"error":"invalid_grant"})"); },
       AuthErrorKind::InvalidGrant},
      {"non-JSON error", [](auto& t) { t.push_response(502, "bad gateway"); },
       AuthErrorKind::ServerError},
      {"unreadable 2xx", [](auto& t) { t.push_response(200, "[]"); }, AuthErrorKind::RequestError},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    store_expired_session();
    auto strategy = make();
    ASSERT_THAT(strategy, IsOk());
    c.script(runner_.transport());
    auto got = runner_.get(*strategy);
    if (c.failure) {
      EXPECT_THAT(got, HasError(*c.failure, _));
      EXPECT_EQ(stored_refresh_token(dir_), "rt-0");  // a failure writes nothing
    } else {
      EXPECT_THAT(got, IsOk());
    }
    // The strategy is still alive here, so the lock must have been let go by the end of the call
    // and not by the strategy's destructor.
    EXPECT_TRUE(profile_lock_is_free(dir_));
  }
}

TEST_F(DeviceSessionRefreshTest, ALockThatCannotBeTakenIsAServerError) {
  auto strategy = make();
  ASSERT_THAT(strategy, IsOk());
  // A directory at the lock path makes the open fail whatever the user's privileges, whereas
  // permission bits would not stop root. The absence of a request below shows that the lock comes
  // before the network.
  fs::create_directory(ProfileLock::lock_file_path(dir_));  // cannot be opened for writing
  EXPECT_THAT(runner_.get(*strategy),
              HasError(AuthErrorKind::ServerError,
                       StartsWith("Server error: failed to acquire refresh lock: I/O error: ")));
  EXPECT_TRUE(runner_.transport().requests().empty());
}

TEST_F(DeviceSessionRefreshTest, FailedSaveReportsStoreErrorButKeepsTheRotatedSession) {
  auto strategy = make();
  ASSERT_THAT(strategy, IsOk());
  runner_.transport().push_response(200, refresh_answer(session_jwt("new"), "rt-1"));
  {
    // The limit covers just this call. Reading auth.json and taking the lock still work under it,
    // so the failure falls on the save, after the token service has already rotated the token.
    ScopedFileSizeLimit no_writes;
    EXPECT_THAT(runner_.get(*strategy), HasError(AuthErrorKind::StoreError, HasSubstr("I/O")));
  }
  EXPECT_EQ(stored_refresh_token(dir_), "rt-0");  // the file keeps the old session
  EXPECT_TRUE(profile_lock_is_free(dir_));
  // The session the token service issued is not lost: it is handed out without a request.
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "new");
  EXPECT_EQ(runner_.transport().requests().size(), 1u);
  // Its refresh uses the new refresh token; the spent one still in the file is not taken over,
  // and this time the session is saved.
  runner_.clock().advance(4000);
  // The file now holds rt-0 and memory holds rt-1, a difference that would normally mean a
  // takeover. After a failed save the strategy must not take it as one, because that would bring
  // back the spent token.
  runner_.transport().push_response(200, refresh_answer(session_jwt("newer"), "rt-2"));
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "newer");
  ASSERT_EQ(runner_.transport().requests().size(), 2u);
  EXPECT_THAT(runner_.transport().requests()[1].body, HasSubstr("refresh_token=rt-1"));
  EXPECT_EQ(stored_refresh_token(dir_), "rt-2");
  // Once saved, a session another holder stores is taken over again.
  rotate_elsewhere("elsewhere", "rt-0");
  // This puts the stored session 400 s past its expiry (3600 - 4000), and the test still expects
  // it to be handed out without a request: the takeover goes by the refresh token, not by the time
  // left.
  runner_.clock().advance(4000);
  EXPECT_EQ(DeviceSessionRunner::marker_of(runner_.get(*strategy)), "elsewhere");
  EXPECT_EQ(runner_.transport().requests().size(), 2u);
}

TEST_F(DeviceSessionRefreshTest, AbandonedWhileTheRequestIsPendingReleasesTheLock) {
  auto hanging = std::make_shared<HangingTransport>();
  // Declared outside the block because the spawned coroutine holds a reference to the strategy,
  // which therefore has to outlive the runtime.
  std::optional<Result<DeviceSessionStrategy>> strategy;
  {
    TaskRuntime doomed(TaskRuntime::Options{.worker_threads = 1, .blocking_threads = 1});
    StrategyContext context = runner_.context();
    strategy.emplace(make(hanging, context));
    ASSERT_THAT(*strategy, IsOk());
    doomed.spawn(
        [](DeviceSessionStrategy& s) -> boost::asio::awaitable<void> {
          (void)co_await s.get_token();
        }(**strategy),
        [](TaskOutcome<void>&&) {});
    // Once the transport has been entered the refresh already holds the lock, so the next check
    // finds it taken. Shutting the runtime down then destroys the suspended coroutine, and with it
    // whatever held the lock.
    ASSERT_TRUE(eventually([&] { return hanging->entered.load(); }));
    EXPECT_FALSE(profile_lock_is_free(dir_));
    doomed.shutdown();
  }
  EXPECT_TRUE(profile_lock_is_free(dir_));
}

// Covers a refresh that goes away while its lock acquisition is still blocked on another thread.
// Ending the coroutine does not end that job, so the job itself must release a lock it obtains for
// nobody.
TEST_F(DeviceSessionRefreshTest, AcquisitionEndingAfterItsRefreshWasAbandonedReleasesTheLock) {
  boost::asio::thread_pool pool(1);
  StrategyContext context = runner_.context();
  // Blocking work gets its own single thread, outside the doomed runtime, so the acquisition
  // survives the shutdown and the test can queue a job behind it.
  context.blocking = pool.get_executor();
  auto strategy = make(nullptr, context);
  ASSERT_THAT(strategy, IsOk());
  auto held = ProfileLock::acquire(dir_);
  ASSERT_THAT(held, IsOk());
  {
    TaskRuntime doomed(TaskRuntime::Options{.worker_threads = 1, .blocking_threads = 1});
    auto ended = std::make_shared<std::atomic<bool>>(false);
    doomed.spawn(
        [](DeviceSessionStrategy& s) -> boost::asio::awaitable<void> {
          (void)co_await s.get_token();
        }(*strategy),
        [ended](TaskOutcome<void>&&) { ended->store(true); });
    // The refresh has started waiting for the lock that this test holds.
    ASSERT_TRUE(eventually([&] { return testing::profile_lock_has_waiter(dir_); }));
    EXPECT_FALSE(ended->load());
    doomed.shutdown();
    // The completion handler has run by the time shutdown returns, so the refresh is over while
    // the test still holds the lock.
    EXPECT_TRUE(ended->load());
  }
  // Must come after the shutdown: releasing earlier would let the refresh get the lock and carry
  // on to a request.
  held->release();
  // The pool runs one job at a time: once this one has run, the acquisition has obtained the
  // lock and let it go.
  std::promise<void> after;
  boost::asio::post(pool, [&] { after.set_value(); });
  ASSERT_EQ(after.get_future().wait_for(testing::kWaitLimit), std::future_status::ready);
  EXPECT_TRUE(profile_lock_is_free(dir_));
  EXPECT_TRUE(runner_.transport().requests().empty());
  pool.join();
}

}  // namespace
}  // namespace trelvo::auth
