// DeviceCodeRecord: what a JavaScript DeviceCodeResult wraps: copies of the values the person
// is shown, and the started flow until pollForToken takes it.
//
// The shown values are set once, when the record is made on a runtime thread, and only read
// afterwards (the getters read them without any lock). The flow sits in a FlowSlot: an
// ordinary blocking lock around an optional flow. openInBrowser holds it on the JavaScript
// thread while the browser launcher runs; a pollForToken task takes it only to move the flow
// out, once. A holder that ends by an exception leaves the slot poisoned for good.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "device_code/mod.hpp"
#include "error.hpp"
#include "result.hpp"
#include "strategy_context.hpp"

namespace trelvo::addon {

class FlowSlot {
 public:
  explicit FlowSlot(auth::DeviceCodeFlow flow) : flow_(std::move(flow)) {}

  // Runs fn(const DeviceCodeFlow&) with the lock held and yields its value. InternalError
  // "lock poisoned" when an earlier holder ended by an exception; AlreadyConsumed when the
  // flow has been taken.
  template <class Fn>
  auth::Result<std::invoke_result_t<Fn, const auth::DeviceCodeFlow&>> with_flow(Fn&& fn) {
    std::lock_guard lock(mu_);
    if (poisoned_) return auth::unexpected(auth::AuthError::internal_error("lock poisoned"));
    if (!flow_) return auth::unexpected(auth::AuthError::already_consumed());
    PoisonOnUnwind guard(poisoned_);
    return std::forward<Fn>(fn)(std::as_const(*flow_));
  }

  // Moves the flow out, leaving the slot empty; the same two errors.
  auth::Result<auth::DeviceCodeFlow> take();

 private:
  // Marks the slot poisoned when an exception leaves the scope it guards.
  class PoisonOnUnwind {
   public:
    explicit PoisonOnUnwind(bool& poisoned)
        : poisoned_(poisoned), exceptions_(std::uncaught_exceptions()) {}
    ~PoisonOnUnwind() {
      if (std::uncaught_exceptions() > exceptions_) poisoned_ = true;
    }
    PoisonOnUnwind(const PoisonOnUnwind&) = delete;
    PoisonOnUnwind& operator=(const PoisonOnUnwind&) = delete;

   private:
    bool& poisoned_;
    int exceptions_;
  };

  std::mutex mu_;  // guards flow_ and poisoned_
  std::optional<auth::DeviceCodeFlow> flow_;
  bool poisoned_ = false;
};

// The context of a device-flow task (the start, the polling): the executor of the task's own
// shard, the default clocks and no transport, so each builds its own HTTPS client. There is no
// blocking pool: the flow takes no profile lock.
inline auth::StrategyContext device_flow_context(boost::asio::any_io_executor io) {
  return auth::StrategyContext{.io = std::move(io),
                               .blocking = {},
                               .clock = auth::default_clock(),
                               .timer = auth::default_timer(),
                               .transport = nullptr};
}

struct DeviceCodeRecord {
  // Copies the shown values out of the flow, then holds the flow.
  explicit DeviceCodeRecord(auth::DeviceCodeFlow started)
      : user_code(started.user_code()),
        verification_uri(started.verification_uri()),
        verification_uri_complete(started.verification_uri_complete()),
        expires_in(static_cast<double>(started.expires_in())),
        flow(std::move(started)) {}

  const std::string user_code;
  const std::string verification_uri;
  const std::string verification_uri_complete;
  const double expires_in;  // seconds, as the device-code answer gave them; never counts down
  FlowSlot flow;
};

}  // namespace trelvo::addon
