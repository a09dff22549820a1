// The async-member pattern: a JavaScript call that returns a Promise at once, runs its work as
// a task on AsyncRuntime and settles the Promise on the JavaScript thread.
//
// Usage. A member is a policy struct; its callback is call_async_member<Policy> (an instance
// member) or call_async_function<Policy> (a module function, no receiver):
//
//   struct PollForToken {                      // instance member
//     using Native = FlowRecord;               // what the class wraps (wrap_native)
//     using Value = PollResult;                // default-constructible, moved to the JS thread
//     static const ClassTag& tag();            // the receiver must be an instance of this class
//     static std::size_t shard(const Native&); // optional: its tasks' shard (else next in turn)
//     static boost::asio::awaitable<NapiResult<Value>> work(std::shared_ptr<Native> native);
//     static NapiResult<napi_value> to_js(napi_env env, Value value);   // JavaScript thread
//   };
//   instance_method("pollForToken", call_async_member<PollForToken>)
//
//   struct BeginDeviceCodeFlow {               // module function with arguments
//     using Args = std::tuple<std::string, std::string>;   // read by ArgConverter, in order
//     using Value = std::shared_ptr<FlowRecord>;
//     static boost::asio::awaitable<NapiResult<Value>> work(Args args);
//     static NapiResult<napi_value> to_js(napi_env env, Value record) {
//       return make_registered_instance(env, kDeviceCodeResult, std::move(record));
//     }
//   };
//   // registrations.cpp:
//   const Registered kBegin = register_module_function(
//       "beginDeviceCodeFlow", "begin_device_code_flow", call_async_function<BeginDeviceCodeFlow>);
//
// An instance member with Args gets work(native, args). to_js may be left out when Value has a
// to_js_value overload (JsToken, Undefined; see js_value.hpp). Library errors reach the work's
// result already converted by to_js_error; a fault escaping the work rejects with "Panic in
// async function" (or the fault's own text).
//
// On the JavaScript thread, before the Promise exists and in this order: the call's arguments
// and `this`, a strong reference on the receiver and its native object (instance members), the
// arguments converted in position order (the first failure is thrown, later ones stay unread).
// Any failure there is thrown synchronously and starts nothing.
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

#include <array>
#include <boost/asio/awaitable.hpp>
#include <concepts>
#include <cstddef>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include "async_runtime.hpp"
#include "convert.hpp"
#include "js_value.hpp"
#include "module.hpp"
#include "napi_util.hpp"

namespace trelvo::addon {

inline constexpr const char* kPanicMessage = "Panic in async function";

namespace detail {

template <class Member>
concept InstanceMember = requires {
  typename Member::Native;
};

template <class Member>
concept MemberWithArgs = requires {
  typename Member::Args;
};

template <class Member>
concept MemberWithShard = requires(const typename Member::Native& native) {
  { Member::shard(native) } -> std::convertible_to<std::size_t>;
};

template <class Member>
concept MemberWithToJs = requires(napi_env env, typename Member::Value value) {
  { Member::to_js(env, std::move(value)) } -> std::same_as<NapiResult<napi_value>>;
};

// What the task hands to the JavaScript thread; freed by the resolver, or by the task when
// the environment refuses it.
template <class Value>
struct HandOver {
  NapiResult<Value> outcome;
  napi_ref receiver = nullptr;  // instance members; released on the JavaScript thread only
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

// A strong reference on self and its native object, when self is an instance of tag's class.
// JavaScript thread only.
struct Receiver {
  Reference reference;
  std::shared_ptr<void> native;
};
NapiResult<Receiver> take_receiver(napi_env env, napi_value self, const ClassTag& tag);

// Hands data over through tsfn unless the environment has closed, then releases tsfn. Once
// the environment has closed, Node.js frees the function itself, so it is let go untouched.
// Returns false when the hand-over was refused (the caller keeps and frees data). Any thread.
bool hand_over(EnvGate& gate, ThreadsafeFunction& tsfn, void* data);

// The runtime shard of a call: the native object's own, or the next in turn.
template <class Member, class NativePtr>
std::size_t call_shard(AsyncRuntime& runtime, const NativePtr& native) {
  if constexpr (InstanceMember<Member> && MemberWithShard<Member>) {
    return Member::shard(*native);
  } else {
    return runtime.shard_index();
  }
}

template <class Member>
NapiResult<napi_value> value_to_js(napi_env env, typename Member::Value value) {
  if constexpr (MemberWithToJs<Member>) {
    return Member::to_js(env, std::move(value));
  } else {
    return to_js_value(env, std::move(value));
  }
}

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
  auto value = value_to_js<Member>(env, std::move(*block->outcome));
  if (!value) {
    reject_with(env, deferred, value.error());
    return;
  }
  const napi_status status = napi_resolve_deferred(env, deferred, *value);
  if (status != napi_ok) reject_with(env, deferred, {status, "Resolve deferred value failed"});
}

// The native object of an instance member (shared with the task), or nothing for a function.
template <class Member>
struct NativeOf {
  using type = std::nullptr_t;
};
template <InstanceMember Member>
struct NativeOf<Member> {
  using type = std::shared_ptr<typename Member::Native>;
};

template <class Member, class NativePtr, class Args>
boost::asio::awaitable<NapiResult<typename Member::Value>> run_work(NativePtr native, Args args) {
  if constexpr (InstanceMember<Member> && MemberWithArgs<Member>) {
    return Member::work(std::move(native), std::move(args));
  } else if constexpr (InstanceMember<Member>) {
    return Member::work(std::move(native));
  } else if constexpr (MemberWithArgs<Member>) {
    return Member::work(std::move(args));
  } else {
    return Member::work();
  }
}

// The start of a call: everything the JavaScript thread does before returning the Promise.
// JavaScript thread only.
template <class Member>
napi_value start_call(napi_env env, napi_callback_info info) {
  using Value = typename Member::Value;
  using Args = typename PolicyArgs<Member>::type;
  using NativePtr = typename NativeOf<Member>::type;
  PolicyArgv<Member> argv{};
  auto self = read_call(env, info, std::tuple_size_v<Args>, argv.data());
  if (throw_failure(env, self)) return nullptr;
  Reference reference;
  NativePtr native{};
  if constexpr (InstanceMember<Member>) {
    auto receiver = take_receiver(env, *self, Member::tag());
    if (throw_failure(env, receiver)) return nullptr;
    reference = std::move(receiver->reference);
    native = std::static_pointer_cast<typename Member::Native>(std::move(receiver->native));
  }
  auto args = convert_policy_args<Member>(env, argv.data());
  if (!args) {
    reference.reset();
    throw_error(env, args.error());
    return nullptr;
  }
  auto pending = create_pending_call(env, &resolve<Member>);
  if (!pending) {
    reference.reset();
    throw_error(env, pending.error());
    return nullptr;
  }
  std::shared_ptr<EnvGate> gate = env_gate(env);
  // The hand-over block is made here and freed here by the resolver, so that neither it nor
  // the task's frame (made on the worker by spawn_made_on) crosses threads between allocation
  // and release.
  auto block = std::make_unique<HandOver<Value>>();
  block->receiver = reference.take();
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
    if (hand_over(*gate, tsfn, block.get())) block.release();
  };
  with_runtime([&](AsyncRuntime& runtime) {
    const std::size_t shard = call_shard<Member>(runtime, native);
    runtime.spawn_made_on(
        shard,
        [native = std::move(native), args = std::move(*args)]() mutable {
          return run_work<Member>(std::move(native), std::move(args));
        },
        std::move(on_exit));
  });
  return pending->promise;
}

}  // namespace detail

// The JavaScript callback of an instance member.
// JavaScript thread only.
template <class Member>
requires detail::InstanceMember<Member> napi_value call_async_member(napi_env env,
                                                                     napi_callback_info info) {
  return detail::start_call<Member>(env, info);
}

// The JavaScript callback of a module function.
// JavaScript thread only.
template <class Member>
requires(!detail::InstanceMember<Member>) napi_value
    call_async_function(napi_env env, napi_callback_info info) {
  return detail::start_call<Member>(env, info);
}

}  // namespace trelvo::addon
