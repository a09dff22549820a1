// TaskRuntime: the process's task scheduler (the add-on's AsyncRuntime).
//
// Workers: one thread per logical processor (at least one), each running its own io_context
// (a shard) with I/O and timers. A task is spawned on the shard of the calling worker, or, from
// a thread outside the runtime (the JavaScript thread), on the next shard in turn, unless the
// caller names a shard (spawn_on): callers that start many short tasks from outside keep them
// on one shard, which spares the workers contention and lets their completions arrive in
// batches. Shards share
// nothing on the hot path: a task posted from its own worker goes to that worker's private
// queue without a lock, and no lock or counter is shared by all workers. The price is that a
// task stays on its shard (no stealing), which suits short tasks that wait on I/O; blocking
// work goes to the separate blocking pool (spawn_blocking).
//
// shutdown() stops every worker, waits for blocking calls that are running, then drops every
// pending task: its coroutine frame is destroyed (RAII guards inside it run) and its exit is
// reported as cancelled. The contexts stay allocated until the runtime is destroyed, so that
// objects still holding an executor or an I/O object of the runtime can be destroyed after
// shutdown(); all of them must be gone before the runtime is.
//
// Threads: construct, shutdown() and destroy on a thread outside the runtime. spawn(),
// executor() and blocking_executor() may be called from any thread, but not concurrently with
// shutdown() (the add-on's runtime lock orders them); a spawn after shutdown() reports
// cancelled at once.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "runtime/join_handle.hpp"
#include "runtime/one_shot.hpp"
#include "runtime/spawn_blocking.hpp"

namespace trelvo::auth {

namespace detail {
class BlockingPool;

// One worker: its io_context, the thread that runs it and its count of unreported tasks.
struct alignas(64) RuntimeShard {
  class Context : public boost::asio::io_context {
   public:
    Context() : boost::asio::io_context(1) {}
    // Destroys every pending handler and operation without running it.
    using boost::asio::io_context::shutdown;
  };

  Context context;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{
      context.get_executor()};
  std::atomic<std::size_t> live{0};  // spawned tasks that have not reported their exit
  std::thread thread;
};
}  // namespace detail

class TaskRuntime {
 public:
  struct Options {
    unsigned worker_threads = 0;    // 0: one per logical processor, at least one
    unsigned blocking_threads = 0;  // 0: twice the worker count
  };

  TaskRuntime();
  explicit TaskRuntime(Options options);
  TaskRuntime(const TaskRuntime&) = delete;
  TaskRuntime& operator=(const TaskRuntime&) = delete;
  ~TaskRuntime();

  // Runs task; on_exit(TaskOutcome<T>&&) is called exactly once: on the task's worker when it
  // ends (value or exception), or on the thread running shutdown() when it is dropped
  // (cancelled). on_exit must not throw. T must be void or default-constructible.
  template <class T, class OnExit>
  void spawn(boost::asio::awaitable<T> task, OnExit on_exit);

  // As spawn, on a shard chosen by the caller: shard_index() of an earlier call (taken modulo
  // the worker count). Tasks the task spawns stay on that shard.
  template <class T, class OnExit>
  void spawn_on(std::size_t shard, boost::asio::awaitable<T> task, OnExit on_exit);

  // As spawn_on, but the task is made on the shard's worker by calling make() there, so the
  // frame of its outermost coroutine is allocated and freed by one thread. Callers outside the
  // runtime that start many short tasks use it: frames made on their own thread and freed on a
  // worker make the two threads contend for the allocator's locks. make() must not throw.
  template <class Make, class OnExit>
  void spawn_made_on(std::size_t shard, Make make, OnExit on_exit);

  // Runs task; the handle reports how it ended.
  template <class T>
  JoinHandle<T> spawn(boost::asio::awaitable<T> task);

  // See spawn_blocking.hpp; runs fn on this runtime's blocking pool.
  template <class F>
  auto spawn_blocking(F&& fn) {
    return trelvo::auth::spawn_blocking(blocking_executor(), std::forward<F>(fn));
  }

  // An executor for library code (timers, sockets, strands): the calling worker's shard, or
  // the next shard in turn when called from outside the runtime.
  boost::asio::any_io_executor executor() noexcept;
  // A shard for spawn_on and executor(shard): the calling worker's, or the next in turn.
  std::size_t shard_index() noexcept;
  // The executor of that shard.
  boost::asio::any_io_executor executor(std::size_t shard) noexcept;
  BlockingExecutor blocking_executor() noexcept;

  // Idempotent; see the header comment.
  void shutdown() noexcept;

  std::size_t worker_count() const noexcept { return shards_.size(); }
  // True on one of this runtime's worker threads.
  bool running_in_this_thread() const noexcept;

 private:
  static constexpr int kMaxDrainRounds = 64;

  detail::RuntimeShard& pick_shard() noexcept;
  template <class T, class OnExit>
  void spawn_on_shard(detail::RuntimeShard& shard, boost::asio::awaitable<T> task, OnExit on_exit);
  std::size_t live_tasks() const noexcept;
  void drain() noexcept;

  std::vector<std::unique_ptr<detail::RuntimeShard>> shards_;
  std::unique_ptr<detail::BlockingPool> blocking_;
  std::atomic<std::size_t> next_shard_{0};  // round robin for spawns from outside
  std::atomic<bool> stopping_{false};       // set once by shutdown()
  std::mutex shutdown_mu_;                  // serialises shutdown()
  bool shut_down_ = false;                  // guarded by shutdown_mu_
};

template <class T, class OnExit>
void TaskRuntime::spawn(boost::asio::awaitable<T> task, OnExit on_exit) {
  spawn_on_shard(pick_shard(), std::move(task), std::move(on_exit));
}

template <class T, class OnExit>
void TaskRuntime::spawn_on(std::size_t shard, boost::asio::awaitable<T> task, OnExit on_exit) {
  spawn_on_shard(*shards_[shard % shards_.size()], std::move(task), std::move(on_exit));
}

template <class T, class OnExit>
void TaskRuntime::spawn_on_shard(detail::RuntimeShard& shard, boost::asio::awaitable<T> task,
                                 OnExit on_exit) {
  static_assert(std::is_void_v<T> || std::is_default_constructible_v<T>,
                "spawned tasks yield void or a default-constructible value");
  if (stopping_.load(std::memory_order_acquire)) {
    on_exit(TaskOutcome<T>(unexpect, TaskFailure::cancelled()));
    return;
  }
  shard.live.fetch_add(1, std::memory_order_relaxed);
  detail::TaskExitReporter<T, OnExit> reporter(std::move(on_exit), &shard.live);
  try {
    boost::asio::co_spawn(shard.context.get_executor(), std::move(task), std::move(reporter));
  } catch (...) {
    // Out of memory: the reporter (or its moved-to copy) reports cancelled as it is destroyed.
  }
}

template <class Make, class OnExit>
void TaskRuntime::spawn_made_on(std::size_t shard, Make make, OnExit on_exit) {
  using T = typename std::invoke_result_t<Make&>::value_type;
  static_assert(std::is_void_v<T> || std::is_default_constructible_v<T>,
                "spawned tasks yield void or a default-constructible value");
  if (stopping_.load(std::memory_order_acquire)) {
    on_exit(TaskOutcome<T>(unexpect, TaskFailure::cancelled()));
    return;
  }
  detail::RuntimeShard& target = *shards_[shard % shards_.size()];
  target.live.fetch_add(1, std::memory_order_relaxed);
  detail::TaskExitReporter<T, OnExit> reporter(std::move(on_exit), &target.live);
  // A start handler dropped unrun at shut-down destroys the reporter, which reports cancelled.
  auto start = [&target, make = std::move(make), reporter = std::move(reporter)]() mutable {
    try {
      boost::asio::co_spawn(target.context.get_executor(), make(), std::move(reporter));
    } catch (...) {
      // Out of memory: the reporter (or its moved-to copy) reports cancelled as it is destroyed.
    }
  };
  try {
    boost::asio::post(target.context.get_executor(), std::move(start));
  } catch (...) {
    // As above: the reporter inside the unposted handler reports cancelled.
  }
}

template <class T>
JoinHandle<T> TaskRuntime::spawn(boost::asio::awaitable<T> task) {
  auto [sender, receiver] = OneShot<TaskOutcome<T>>::create();
  spawn(std::move(task), [tx = std::move(sender)](TaskOutcome<T>&& outcome) mutable {
    tx.send(std::move(outcome));
  });
  return JoinHandle<T>(std::move(receiver));
}

}  // namespace trelvo::auth
