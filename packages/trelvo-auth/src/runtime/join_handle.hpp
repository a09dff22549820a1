// JoinHandle<T>: how a spawned task ended.
//
// TaskRuntime::spawn hands one out. join() is awaited by another task (a watcher) and yields
// the task's value, or a TaskFailure: kPanicked when an exception escaped the task (with the
// exception's text when it carries one), kCancelled when the runtime shut down before the task
// ended (its coroutine frame was destroyed). Destroying the handle detaches the task; it keeps
// running.
//
// A JoinHandle belongs to one coroutine at a time; join() is awaited at most once. The task
// may end on any runtime thread.
#pragma once

#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <exception>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>

#include "result.hpp"
#include "runtime/one_shot.hpp"

namespace trelvo::auth {

struct TaskFailure {
  enum class Kind {
    kPanicked,   // an exception escaped the task
    kCancelled,  // the runtime shut down first; the task's frame was destroyed
  };

  Kind kind;
  // kPanicked: the text the exception carries (what() of a std::exception, a thrown string);
  // empty when it carries none.
  std::string message;

  static TaskFailure cancelled() { return {Kind::kCancelled, {}}; }
  static TaskFailure panicked(std::exception_ptr error);

  bool is_cancelled() const noexcept { return kind == Kind::kCancelled; }
  bool is_panicked() const noexcept { return kind == Kind::kPanicked; }
};

template <class T>
using TaskOutcome = Result<T, TaskFailure>;

template <class T>
class JoinHandle {
 public:
  JoinHandle(JoinHandle&&) noexcept = default;
  JoinHandle& operator=(JoinHandle&&) noexcept = default;

  // Waits for the task to end; at most once per handle.
  boost::asio::awaitable<TaskOutcome<T>> join() {
    auto got = co_await receiver_.receive();
    if (!got) co_return TaskOutcome<T>(unexpect, TaskFailure::cancelled());
    co_return std::move(*got);
  }

 private:
  friend class TaskRuntime;
  explicit JoinHandle(typename OneShot<TaskOutcome<T>>::Receiver receiver) noexcept
      : receiver_(std::move(receiver)) {}

  typename OneShot<TaskOutcome<T>>::Receiver receiver_;
};

namespace detail {

// The completion handler of a spawned task. It reports exactly once: when the task ends
// (value or exception), or, when it is destroyed without having been called (the task's frame
// was dropped by shut-down), as cancelled. live counts the tasks of a runtime shard that have
// not reported yet.
template <class T, class OnExit>
class TaskExitReporter {
 public:
  TaskExitReporter(OnExit on_exit, std::atomic<std::size_t>* live)
      : on_exit_(std::move(on_exit)), live_(live) {}
  TaskExitReporter(TaskExitReporter&& other) noexcept(std::is_nothrow_move_constructible_v<OnExit>)
      : on_exit_(std::move(other.on_exit_)), live_(std::exchange(other.live_, nullptr)) {}
  TaskExitReporter& operator=(TaskExitReporter&&) = delete;
  ~TaskExitReporter() {
    if (live_) finish(TaskOutcome<T>(unexpect, TaskFailure::cancelled()));
  }

  template <class... V>
  void operator()(std::exception_ptr error, V&&... value) {
    if (error) {
      finish(TaskOutcome<T>(unexpect, TaskFailure::panicked(error)));
    } else {
      finish(TaskOutcome<T>(std::forward<V>(value)...));
    }
  }

 private:
  void finish(TaskOutcome<T>&& outcome) noexcept {
    std::atomic<std::size_t>* live = std::exchange(live_, nullptr);
    try {
      on_exit_(std::move(outcome));
    } catch (...) {
      // An exit callback must not throw; nothing sensible is left to do with its exception.
    }
    live->fetch_sub(1, std::memory_order_acq_rel);
  }

  OnExit on_exit_;
  std::atomic<std::size_t>* live_;  // null once reported (or moved from)
};

}  // namespace detail
}  // namespace trelvo::auth
