#include "async_runtime.hpp"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace trelvo::addon {
namespace {

std::atomic<unsigned> g_environments{0};
AsyncRuntime* g_runtime = nullptr;  // guarded by runtime_lock()

// A runtime that has been shut down stays allocated: strategies finalized after the last
// clean-up hook may still hold its executors, and they must not outlive it. The list is never
// destroyed (no static destructor runs against live strategies at exit).
std::vector<std::unique_ptr<AsyncRuntime>>& retired_runtimes() {
  static auto* retired = new std::vector<std::unique_ptr<AsyncRuntime>>();
  return *retired;
}

}  // namespace

namespace detail {
std::shared_mutex& runtime_lock() {
  static std::shared_mutex mu;
  return mu;
}
AsyncRuntime* runtime_slot() { return g_runtime; }

void start_runtime() {
  std::unique_lock lock(runtime_lock());
  if (g_runtime == nullptr) g_runtime = new AsyncRuntime();
}
}  // namespace detail

void runtime_enter_environment() {
  std::unique_lock lock(detail::runtime_lock());
  g_environments.fetch_add(1, std::memory_order_acq_rel);
}

// The count is changed under the exclusive lock, so an environment registering while the last
// one ends either keeps the runtime alive or finds the slot empty and creates a fresh one.
void runtime_leave_environment() {
  std::unique_lock lock(detail::runtime_lock());
  if (g_environments.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  std::unique_ptr<AsyncRuntime> runtime(std::exchange(g_runtime, nullptr));
  if (!runtime) return;
  runtime->shutdown();
  retired_runtimes().push_back(std::move(runtime));
}

}  // namespace trelvo::addon
