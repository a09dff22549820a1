// AsyncRuntime: the process-wide task runtime shared by every Node.js environment that
// registered the module.
//
// Each registration counts its environment in, each environment's clean-up hook counts it
// out. The runtime is created by the first use while an environment is counted in (a factory
// or an async member, not the registration: loading the module starts no thread), and the
// last environment's clean-up hook shuts it down (pending tasks are dropped, their Promises
// never settle); a later use creates a fresh one. The slot is guarded by a reader-writer lock:
// spawning takes it shared, creation and shut-down exclusively. Any thread.
#pragma once

#include <shared_mutex>
#include <utility>

#include "runtime/task_runtime.hpp"

namespace trelvo::addon {

using AsyncRuntime = auth::TaskRuntime;

namespace detail {
std::shared_mutex& runtime_lock();
AsyncRuntime* runtime_slot();  // read under runtime_lock()
// Creates the runtime when the slot is empty (takes the lock exclusively).
void start_runtime();
}  // namespace detail

// Counts one environment in.
void runtime_enter_environment();
// Counts one environment out; the last one shuts the runtime down and empties the slot.
void runtime_leave_environment();

// Calls fn(AsyncRuntime&) under the shared runtime lock, creating the runtime first when there
// is none. Called on the JavaScript thread of a live environment, which cannot count itself
// out meanwhile, so the runtime created stays until fn has returned.
template <class F>
decltype(auto) with_runtime(F&& fn) {
  std::shared_lock lock(detail::runtime_lock());
  if (detail::runtime_slot() == nullptr) {
    lock.unlock();
    detail::start_runtime();
    lock.lock();
  }
  return std::forward<F>(fn)(*detail::runtime_slot());
}

}  // namespace trelvo::addon
