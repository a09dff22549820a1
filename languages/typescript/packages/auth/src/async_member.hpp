// The async-member pattern: a JavaScript call that returns a Promise at once, runs its work as
// a task on AsyncRuntime and settles the Promise on the JavaScript thread.
//
// A Member policy supplies the class tag, the native type, the work (a coroutine yielding
// NapiResult<Value>: library errors already converted by to_js_error) and the conversion of
// Value to JavaScript:
//
//   struct Member {
//     using Native = ...; using Value = ...;
//     static const ClassTag& tag();
//     static std::size_t shard(const Native& native);  // the runtime shard of its tasks
//     static boost::asio::awaitable<NapiResult<Value>> work(std::shared_ptr<Native> native);
//     static NapiResult<napi_value> to_js(napi_env env, Value value);  // JavaScript thread
//   };
//
// All tasks of one native object run on one shard of the runtime (chosen when the object is
// made): its calls then share a worker instead of contending across all of them, and their
// hand-overs reach the JavaScript thread in batches.
//
// Per call: a deferred, a threadsafe function made for this call (unlimited queue, one thread
// count, referenced so the event loop stays alive while the Promise is pending), a strong
// reference on the receiver, and the native object shared with the task. The task's exit
// callback plays the watcher: a value or a fault (an escaping exception) is handed over with
// exactly one call and one release of the threadsafe function; a task dropped at runtime
// shut-down hands nothing over and its Promise stays pending.
#pragma once

#include <node_api.h>

#include <boost/asio/awaitable.hpp>
#include <memory>
#include <string>
#include <utility>

#include "async_runtime.hpp"
#include "module.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

inline constexpr const char* kPanicMessage = "Panic in async function";

namespace detail {

// What the task hands to the JavaScript thread; freed by the resolver, or by the task when
// the environment refuses it.
template <class Value>
struct HandOver {
  NapiResult<Value> outcome;
  napi_ref receiver = nullptr;  // released on the JavaScript thread only
};

// The start-up steps that do not depend on the member: promise, async resource name and the
// per-call threadsafe function.
// JavaScript thread only.
struct PendingCall {
  napi_deferred deferred = nullptr;
  napi_value promise = nullptr;
  napi_threadsafe_function tsfn = nullptr;
};
NapiResult<PendingCall> create_pending_call(napi_env env,
                                            napi_threadsafe_function_call_js resolver);

// Rejects the deferred with the error value (or the host's failure to build it).
// JavaScript thread only.
void reject_with(napi_env env, napi_deferred deferred, const NapiError& error);

// Takes this (no arguments), a strong reference on it and its native object.
// JavaScript thread only.
struct Receiver {
  Reference reference;
  std::shared_ptr<void> native;
};
NapiResult<Receiver> take_receiver(napi_env env, napi_callback_info info, const ClassTag& tag);

// Hands data over through tsfn unless the environment has closed, then releases tsfn. Once
// the environment has closed, Node.js frees the function itself, so it is let go untouched.
// Returns false when the hand-over was refused (the caller keeps and frees data). Any thread.
bool hand_over(EnvGate& gate, ThreadsafeFunction& tsfn, void* data);

template <class Member>
void resolve(napi_env env, napi_value /*js_cb*/, void* context, void* data) {
  std::unique_ptr<HandOver<typename Member::Value>> block(
      static_cast<HandOver<typename Member::Value>*>(data));
  if (env == nullptr) return;  // torn down with the hand-over still queued
  Reference(env, std::exchange(block->receiver, nullptr)).reset();
  auto deferred = static_cast<napi_deferred>(context);
  if (!block->outcome) {
    reject_with(env, deferred, block->outcome.error());
    return;
  }
  auto value = Member::to_js(env, std::move(*block->outcome));
  if (!value) {
    reject_with(env, deferred, value.error());
    return;
  }
  const napi_status status = napi_resolve_deferred(env, deferred, *value);
  if (status != napi_ok) reject_with(env, deferred, {status, "Resolve deferred value failed"});
}

}  // namespace detail

// The JavaScript callback of an instance member.
// JavaScript thread only.
template <class Member>
napi_value call_async_member(napi_env env, napi_callback_info info) {
  using Value = typename Member::Value;
  auto receiver = detail::take_receiver(env, info, Member::tag());
  if (!receiver) {
    throw_error(env, receiver.error());
    return nullptr;
  }
  auto pending = detail::create_pending_call(env, &detail::resolve<Member>);
  if (!pending) {
    receiver->reference.reset();
    throw_error(env, pending.error());
    return nullptr;
  }
  std::shared_ptr<EnvGate> gate = env_gate(env);
  auto native = std::static_pointer_cast<typename Member::Native>(std::move(receiver->native));
  napi_ref reference = receiver->reference.take();
  const std::size_t shard = Member::shard(*native);
  // The hand-over block is made here and freed here by the resolver, so that neither it nor
  // the task's frame (made on the worker by spawn_made_on) crosses threads between allocation
  // and release.
  auto block = std::make_unique<detail::HandOver<Value>>();
  block->receiver = reference;
  auto on_exit = [gate = std::move(gate), tsfn = ThreadsafeFunction(pending->tsfn),
                  block =
                      std::move(block)](auth::TaskOutcome<NapiResult<Value>>&& outcome) mutable {
    if (!outcome && outcome.error().is_cancelled()) {
      tsfn.take();  // the runtime shuts down with the last environment, which frees it
      return;
    }
    if (outcome) {
      block->outcome = std::move(*outcome);
    } else {
      const std::string& text = outcome.error().message;
      block->outcome = napi_failure(napi_generic_failure, text.empty() ? kPanicMessage : text);
    }
    if (detail::hand_over(*gate, tsfn, block.get())) block.release();
  };
  with_runtime([&](AsyncRuntime& runtime) {
    runtime.spawn_made_on(
        shard, [native = std::move(native)]() mutable { return Member::work(std::move(native)); },
        std::move(on_exit));
  });
  return pending->promise;
}

}  // namespace trelvo::addon
