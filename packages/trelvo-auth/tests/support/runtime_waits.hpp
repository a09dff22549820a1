// Bounded waits for runtime tests: a deadlock fails the test in seconds instead of hanging.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

#include "runtime/task_runtime.hpp"

namespace trelvo::auth::testing {

inline constexpr std::chrono::seconds kWaitLimit{10};

// Runs task on runtime and waits, from the test thread, for its outcome; nothing after
// kWaitLimit (the test then fails).
template <class T>
std::optional<TaskOutcome<T>> run_on(TaskRuntime& runtime, boost::asio::awaitable<T> task) {
  auto promise = std::make_shared<std::promise<TaskOutcome<T>>>();
  auto future = promise->get_future();
  runtime.spawn(std::move(task),
                [promise](TaskOutcome<T>&& outcome) { promise->set_value(std::move(outcome)); });
  if (future.wait_for(kWaitLimit) != std::future_status::ready) {
    ADD_FAILURE() << "task did not end within " << kWaitLimit.count() << " s";
    return std::nullopt;
  }
  return future.get();
}

// Polls pred until it holds; false (and a test failure) after kWaitLimit.
template <class Pred>
bool eventually(Pred pred) {
  auto deadline = std::chrono::steady_clock::now() + kWaitLimit;
  while (!pred()) {
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "condition not reached within " << kWaitLimit.count() << " s";
      return false;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// Sets *flag when destroyed: shows that a coroutine frame holding it was destroyed.
class DestructionMarker {
 public:
  explicit DestructionMarker(std::shared_ptr<std::atomic<bool>> flag) : flag_(std::move(flag)) {}
  DestructionMarker(DestructionMarker&& other) noexcept : flag_(std::move(other.flag_)) {}
  ~DestructionMarker() {
    if (flag_) flag_->store(true);
  }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace trelvo::auth::testing
