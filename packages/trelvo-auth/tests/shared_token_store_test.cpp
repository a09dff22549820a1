/*
 * Runs the refresh engine over a SharedTokenStore, once without a backend and then with a fake one
 * holding no token, a fresh one or a stale one. Each row makes two get_token calls and tells
 * tokens apart by a marker in their sub claim. The fakes keep their state behind shared pointers,
 * so the test can still count refreshes, loads and saves after they have moved into the engine.
 */
#include "shared_token_store.hpp"

#include <gmock/gmock.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "auto_refresh.hpp"
#include "runtime/task_runtime.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_token_store.hpp"
#include "support/gated_refresher.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth {
namespace {

using testing::FakeClock;
using testing::FakeTokenStore;
using testing::GatedRefresher;
using testing::RefresherControl;
using testing::run_on;
using testing::StoreControl;
using testing::test_token;

// Fails the build, not a test, if the wrapper stops meeting the concept that the engine asks of
// its store.
static_assert(TokenStore<SharedTokenStore>);

constexpr std::uint64_t kT = 1'700'000'000;

using Engine = AutoRefresh<GatedRefresher, SharedTokenStore>;

// One get_token on the runtime; the marker test_token put into the sub claim of its token, or
// "<error>".
std::string call_marker(TaskRuntime& runtime, Engine& engine) {
  // Wrapped in an optional: a spawned task yields a default-constructible value.
  auto outcome =
      run_on(runtime, [](Engine& e) -> boost::asio::awaitable<std::optional<Result<DecodedToken>>> {
        // The engine comes in as a parameter because captures live in the lambda object, which may
        // be gone when the coroutine resumes; parameters live in its frame.
        co_return co_await e.get_token();
      }(engine));
  // Four layers can be empty or failed, from what run_on returns down to the engine's own result.
  // They are tested from the outside in, as each dereference is valid only after the test before
  // it.
  if (!outcome || !*outcome || !**outcome || !***outcome) return "<error>";
  const DecodedClaims* claims = (***outcome)->decoded_claims();
  // Drops the first five characters of the claim, leaving the marker. A shorter claim would make
  // substr throw.
  return claims ? claims->sub.substr(5) : "<undecodable>";
}

TEST(SharedTokenStore, EngineUsesTheBackendWhenThereIsOneAndNothingElseWithout) {
  struct Case {
    const char* name;
    bool with_store;
    std::optional<std::uint64_t> stored_expiry;  // what the store holds
    const char* first;                           // marker of the first call's token
    int refreshes;
    int loads;
    std::size_t saves;
  };
  // kT + 3600 is well beyond the refresh margin, so the stored token is enough. kT + 60 is inside
  // the margin but still valid: the first call returns it while a refresh runs in the background.
  const Case kCases[] = {
      {"no store: refreshes, never loads", false, std::nullopt, "new", 1, 0, 0},
      {"store with a fresh token: served, no refresh", true, kT + 3600, "stored", 0, 1, 0},
      {"empty store: loaded once, refreshed, saved", true, std::nullopt, "new", 1, 1, 1},
      {"store with a stale token: refreshed in background, saved", true, kT + 60, "stored", 1, 1,
       1},
  };
  TaskRuntime runtime{TaskRuntime::Options{.worker_threads = 1}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto control = std::make_shared<RefresherControl>();
    auto store = std::make_shared<StoreControl>();
    if (c.stored_expiry) store->to_load = test_token(*c.stored_expiry, "stored");
    // Queues exactly as many answers as the row expects refreshes.
    for (int i = 0; i < c.refreshes; ++i) control->push(test_token(kT + 7200, "new"));
    SharedTokenStore shared = c.with_store
                                  ? SharedTokenStore(std::make_shared<FakeTokenStore>(store))
                                  : SharedTokenStore();
    // Has to be checked here, because the wrapper is moved into the engine next.
    EXPECT_EQ(shared.has_backend(), c.with_store);
    Engine engine(GatedRefresher(control), std::move(shared), std::make_shared<FakeClock>(kT));

    EXPECT_EQ(call_marker(runtime, engine), c.first);
    // Where a refresh took place the second call returns its token, also in the stale row, whose
    // first call still got the stored one.
    EXPECT_EQ(call_marker(runtime, engine), c.refreshes ? "new" : "stored");
    EXPECT_EQ(control->entered_count(), c.refreshes);
    EXPECT_EQ(store->loads, c.loads);  // the second call finds the cache filled
    // Stops the test on a wrong count, since the first entry is read below.
    ASSERT_EQ(store->saved.size(), c.saves);
    if (c.saves) {
      EXPECT_EQ(store->saved[0].expires_at, kT + 7200);  // saved before it was cached
    }
  }
}

}  // namespace
}  // namespace trelvo::auth
