// AsyncRuntime: the process-wide task runtime shared by every Node.js environment that
// registered the module.
//
// The slot is empty until the first registration creates the runtime; each registration
// counts its environment in, each environment's clean-up hook counts it out, and the last one
// shuts the runtime down (pending tasks are dropped, their Promises never settle). A later
// registration creates a fresh runtime. The slot is guarded by a reader-writer lock: spawning
// takes it shared, creation and shut-down exclusively. Any thread.
#pragma once

#include <shared_mutex>
#include <utility>

#include "runtime/task_runtime.hpp"

namespace trelvo::addon {

using AsyncRuntime = auth::TaskRuntime;

namespace detail {
std::shared_mutex& runtime_lock();
AsyncRuntime* runtime_slot();  // read under runtime_lock()
}  // namespace detail

// Creates the runtime when the slot is empty and counts one environment in.
void runtime_enter_environment();
// Counts one environment out; the last one shuts the runtime down and empties the slot.
void runtime_leave_environment();

// Calls fn(AsyncRuntime&) under the shared runtime lock. A runtime is always present while an
// environment lives, so callers on a JavaScript thread always find one.
template <class F>
decltype(auto) with_runtime(F&& fn) {
  std::shared_lock lock(detail::runtime_lock());
  return std::forward<F>(fn)(*detail::runtime_slot());
}

}  // namespace trelvo::addon
