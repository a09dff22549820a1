// DeviceSessionRunner: a private task runtime, a fake token service and a fake engine clock for
// device-session tests, with bounded calls of get_token.
//
// The engine clock starts at the real time, because the refresher stamps new sessions with the
// system clock; tests move it forward to make a cached session expire.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "clock.hpp"
#include "decoded_token.hpp"
#include "result.hpp"
#include "runtime/task_runtime.hpp"
#include "strategy_context.hpp"
#include "support/fake_clock.hpp"
#include "support/fake_transport.hpp"
#include "support/runtime_waits.hpp"

namespace trelvo::auth::testing {

class DeviceSessionRunner {
 public:
  StrategyContext context() {
    StrategyContext context =
        StrategyContext::with_defaults(runtime_.executor(), runtime_.blocking_executor());
    context.clock = clock_;
    context.transport = transport_;
    return context;
  }

  // Runs strategy.get_token() on the runtime; InternalError "stuck" when it does not end in
  // time (the test has then failed already).
  template <class Strategy>
  Result<DecodedToken> get(Strategy& strategy) {
    auto outcome = run_on(
        runtime_, [](Strategy& s) -> boost::asio::awaitable<std::optional<Result<DecodedToken>>> {
          co_return co_await s.get_token();
        }(strategy));
    if (!outcome || !*outcome || !**outcome) return unexpected(AuthError::internal_error("stuck"));
    return std::move(***outcome);
  }

  // The marker that session_jwt put into the sub claim; "<error>" for a failure.
  static std::string marker_of(const Result<DecodedToken>& got) {
    if (!got) return "<error>";
    const DecodedClaims* claims = got->decoded_claims();
    return claims ? claims->sub.substr(5) : "<undecodable>";
  }

  TaskRuntime& runtime() { return runtime_; }
  FakeTransport& transport() { return *transport_; }
  FakeClock& clock() { return *clock_; }

 private:
  TaskRuntime runtime_{TaskRuntime::Options{.worker_threads = 2, .blocking_threads = 2}};
  std::shared_ptr<FakeClock> clock_ = std::make_shared<FakeClock>(SystemClock{}.now());
  std::shared_ptr<FakeTransport> transport_ = std::make_shared<FakeTransport>();
};

}  // namespace trelvo::auth::testing
