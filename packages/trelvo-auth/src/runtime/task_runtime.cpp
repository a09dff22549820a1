#include "runtime/task_runtime.hpp"

#include <algorithm>
#include <cassert>

namespace trelvo::auth {

namespace detail {

class BlockingPool : public boost::asio::thread_pool {
 public:
  explicit BlockingPool(std::size_t threads) : boost::asio::thread_pool(threads) {}
  // Destroys every queued call without running it.
  using boost::asio::thread_pool::shutdown;
};

namespace {
// The runtime and shard that the calling thread works for, if any.
thread_local const TaskRuntime* t_runtime = nullptr;
thread_local RuntimeShard* t_shard = nullptr;

void run_worker(const TaskRuntime* runtime, RuntimeShard* shard) {
  t_runtime = runtime;
  t_shard = shard;
  for (;;) {
    try {
      shard->context.run();
      return;
    } catch (...) {
      // A handler outside any task threw (tasks catch their own); keep serving the others.
    }
  }
}
}  // namespace

}  // namespace detail

TaskRuntime::TaskRuntime() : TaskRuntime(Options{}) {}

TaskRuntime::TaskRuntime(Options options) {
  unsigned workers = options.worker_threads;
  if (workers == 0) workers = std::max(1u, std::thread::hardware_concurrency());
  unsigned blocking = options.blocking_threads ? options.blocking_threads : 2 * workers;
  blocking_ = std::make_unique<detail::BlockingPool>(blocking);
  shards_.reserve(workers);
  for (unsigned i = 0; i < workers; ++i) {
    shards_.push_back(std::make_unique<detail::RuntimeShard>());
  }
  for (auto& shard : shards_) {
    shard->thread = std::thread(detail::run_worker, this, shard.get());
  }
}

TaskRuntime::~TaskRuntime() {
  shutdown();
  // Anything queued after shutdown() returned (a foreign thread completing a waiter) goes
  // before the contexts do.
  drain();
}

detail::RuntimeShard& TaskRuntime::pick_shard() noexcept {
  if (detail::t_runtime == this) return *detail::t_shard;
  std::size_t i = next_shard_.fetch_add(1, std::memory_order_relaxed) % shards_.size();
  return *shards_[i];
}

boost::asio::any_io_executor TaskRuntime::executor() noexcept {
  return pick_shard().context.get_executor();
}

std::size_t TaskRuntime::shard_index() noexcept {
  if (detail::t_runtime == this) {
    for (std::size_t i = 0; i < shards_.size(); ++i) {
      if (shards_[i].get() == detail::t_shard) return i;
    }
  }
  return next_shard_.fetch_add(1, std::memory_order_relaxed) % shards_.size();
}

boost::asio::any_io_executor TaskRuntime::executor(std::size_t shard) noexcept {
  return shards_[shard % shards_.size()]->context.get_executor();
}

BlockingExecutor TaskRuntime::blocking_executor() noexcept { return blocking_->get_executor(); }

bool TaskRuntime::running_in_this_thread() const noexcept { return detail::t_runtime == this; }

std::size_t TaskRuntime::live_tasks() const noexcept {
  std::size_t n = 0;
  for (const auto& shard : shards_) n += shard->live.load(std::memory_order_acquire);
  return n;
}

void TaskRuntime::shutdown() noexcept {
  std::lock_guard lock(shutdown_mu_);
  if (shut_down_) return;
  assert(!running_in_this_thread() && "TaskRuntime::shutdown called on a worker");
  stopping_.store(true, std::memory_order_release);

  for (auto& shard : shards_) {
    shard->work.reset();
    shard->context.stop();
  }
  blocking_->stop();
  for (auto& shard : shards_) shard->thread.join();
  // Waits for blocking calls that are running; their completions land in the stopped shards.
  blocking_->join();

  drain();
  shut_down_ = true;
}

void TaskRuntime::drain() noexcept {
  // Shutting a context down destroys its pending handlers, and with them suspended coroutines
  // (Asio's own operations and the waiters of our primitives alike). A destroyed coroutine can
  // post to another context (a guard handing a lock on, an exit report), which queues there, so
  // repeat until every spawned task has reported, plus one round for plain handlers.
  for (int round = 0; round < kMaxDrainRounds; ++round) {
    bool tasks_left = live_tasks() != 0;
    for (auto& shard : shards_) shard->context.shutdown();
    blocking_->shutdown();
    if (!tasks_left && live_tasks() == 0) break;
  }
}

}  // namespace trelvo::auth
