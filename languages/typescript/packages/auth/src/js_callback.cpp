#include "js_callback.hpp"

#include <cstddef>
#include <mutex>
#include <unordered_map>
#include <utility>

#include "convert.hpp"
#include "long_lived_tsfn.hpp"
#include "runtime/one_shot.hpp"

namespace trelvo::addon {

using auth::OneShot;

namespace detail {

struct Settlement;

// What the JavaScript side of a callback shares: the context of the call-into-JavaScript
// routine. The threadsafe function's finalizer hook holds one owner, so it outlives every run
// of that routine; it does not own the threadsafe function, which the JsCallback releases.
struct CallbackCore : std::enable_shared_from_this<CallbackCore> {
  explicit CallbackCore(CallbackKind kind) : kind(kind) {}

  const CallbackKind kind;
  std::weak_ptr<LongLivedTsfn> tsfn;  // set once at creation, before any call

  // JavaScript thread only: the calls whose thenable has not settled, each holding its
  // settlement until then and one hold on the event loop.
  std::unordered_map<Settlement*, std::shared_ptr<Settlement>> under_way;

  // JavaScript thread only.
  void begin(napi_env env, std::shared_ptr<Settlement> settlement);
  void end(napi_env env, Settlement* settlement);
  // The environment is going away: every unsettled call ends as Closing.
  void close_all();
};

// The JavaScript side of one call whose handlers are attached: the sending end of its
// settlement channel, shared by the two handlers and the call's entry in `under_way`. When
// both handlers have been collected unrun (a thenable that dropped them), the channel closes.
struct Settlement {
  Settlement(std::shared_ptr<CallbackCore> core, OneShot<CallbackOutcome>::Sender sender)
      : core(std::move(core)), sender(std::move(sender)) {}

  // The sender when this is the first settlement; the call is no longer under way then.
  // JavaScript thread only.
  std::optional<OneShot<CallbackOutcome>::Sender> take(napi_env env) {
    if (!sender) return std::nullopt;
    std::optional<OneShot<CallbackOutcome>::Sender> out = std::move(sender);
    sender.reset();
    core->end(env, this);
    return out;
  }

  const std::shared_ptr<CallbackCore> core;
  std::optional<OneShot<CallbackOutcome>::Sender> sender;  // JavaScript thread only
  int handlers = 0;                                        // alive; JavaScript thread only
  std::atomic<bool> abandoned{false};                      // set by the task that stopped waiting
};

void CallbackCore::begin(napi_env env, std::shared_ptr<Settlement> settlement) {
  Settlement* key = settlement.get();
  under_way.emplace(key, std::move(settlement));
  // Gone only when the callback was dropped with this item still queued.
  if (auto fn = tsfn.lock()) fn->hold(env);
}

void CallbackCore::end(napi_env env, Settlement* settlement) {
  // The caller holds a share of the settlement, so erasing never destroys it here.
  if (under_way.erase(settlement) == 0) return;
  if (auto fn = tsfn.lock()) fn->let_go(env);
}

void CallbackCore::close_all() {
  auto unsettled = std::move(under_way);
  under_way.clear();
  for (auto& [key, settlement] : unsettled) {
    if (!settlement->sender) continue;
    auto sender = std::move(*settlement->sender);
    settlement->sender.reset();
    sender.send(DispatchFailure{napi_closing});
  }
}

}  // namespace detail

namespace {

using detail::CallbackCore;
using detail::Settlement;

// What the task learns once the function has returned a thenable.
struct PromiseHandle {
  OneShot<CallbackOutcome>::Receiver settled;
  std::shared_ptr<Settlement> settlement;  // for the abandoned flag
};

// One queued call: dropping it unanswered closes the reply channel (no reply).
struct CallItem {
  std::optional<auth::SecretString> argument;
  OneShot<PromiseHandle>::Sender reply;
};

// JavaScript thread only.
void clear_exception(napi_env env) {
  bool pending = false;
  if (napi_is_exception_pending(env, &pending) == napi_ok && pending) {
    napi_value ignored = nullptr;
    napi_get_and_clear_last_exception(env, &ignored);
  }
}

// JavaScript thread only.
napi_valuetype type_of(napi_env env, napi_value value) {
  napi_valuetype type = napi_undefined;
  if (napi_typeof(env, value, &type) != napi_ok) return napi_undefined;
  return type;
}

// The fulfilment value converted by kind.
// JavaScript thread only.
CallbackOutcome fulfilled_outcome(napi_env env, CallbackKind kind, napi_value value) {
  const napi_valuetype type = type_of(env, value);
  if (kind == CallbackKind::kSave) {
    if (type == napi_undefined) return CallbackValue{};
    return CallbackFailure{{napi_invalid_arg, "Value is not undefined"}};
  }
  if (kind == CallbackKind::kLoad && (type == napi_undefined || type == napi_null)) {
    return CallbackValue{};
  }
  auto text = to_secret_string_arg(env, value);
  if (!text) return CallbackFailure{std::move(text).error()};
  return CallbackValue{std::move(*text)};
}

// The rejection reason as GenericFailure with the reason's string form (empty when the reason
// cannot be turned into a string).
// JavaScript thread only.
CallbackOutcome rejected_outcome(napi_env env, napi_value reason) {
  std::string text;
  napi_value string = nullptr;
  if (napi_coerce_to_string(env, reason, &string) == napi_ok) {
    std::size_t size = 0;
    if (napi_get_value_string_utf8(env, string, nullptr, 0, &size) == napi_ok) {
      text.resize(size + 1);
      napi_get_value_string_utf8(env, string, text.data(), size + 1, &size);
      text.resize(size);
    }
  }
  clear_exception(env);
  return CallbackFailure{{napi_generic_failure, std::move(text)}};
}

// The two Promise handlers. Only the first invocation of either one counts; nothing they do
// leaves an exception pending, so the Promise that `catch` returned always fulfils.
// JavaScript thread only.
template <bool kFulfilment>
napi_value settle(napi_env env, napi_callback_info info) {
  std::size_t argc = 1;
  napi_value value = nullptr;
  void* data = nullptr;
  if (napi_get_cb_info(env, info, &argc, &value, nullptr, &data) != napi_ok || data == nullptr) {
    clear_exception(env);
    return nullptr;
  }
  if (value == nullptr) napi_get_undefined(env, &value);
  const std::shared_ptr<Settlement> settlement = *static_cast<std::shared_ptr<Settlement>*>(data);
  auto sender = settlement->take(env);
  if (!sender || settlement->abandoned.load()) return nullptr;
  CallbackOutcome outcome = kFulfilment ? fulfilled_outcome(env, settlement->core->kind, value)
                                        : rejected_outcome(env, value);
  clear_exception(env);
  sender->send(std::move(outcome));
  return nullptr;
}

// A handler was collected; the last one closes the channel if neither ever ran.
// JavaScript thread only.
void delete_handler_data(napi_env env, void* data, void* /*hint*/) {
  std::unique_ptr<std::shared_ptr<Settlement>> owner(
      static_cast<std::shared_ptr<Settlement>*>(data));
  Settlement& settlement = **owner;
  if (--settlement.handlers == 0) settlement.take(env);
}

// A native function named `name` that settles `settlement`; the function owns its share of
// the settlement and drops it when it is collected.
// JavaScript thread only.
napi_value make_handler(napi_env env, const char* name, napi_callback callback,
                        const std::shared_ptr<Settlement>& settlement) {
  auto data = std::make_unique<std::shared_ptr<Settlement>>(settlement);
  napi_value function = nullptr;
  if (napi_create_function(env, name, NAPI_AUTO_LENGTH, callback, data.get(), &function) !=
      napi_ok) {
    return nullptr;
  }
  if (napi_wrap(env, function, data.get(), delete_handler_data, nullptr, nullptr) != napi_ok) {
    return nullptr;
  }
  data.release();
  ++settlement->handlers;
  return function;
}

// Calls `object[name](handler)`; the value that call returned, or nullptr when `object` has no
// callable `name` or the call throws.
// JavaScript thread only.
napi_value call_method(napi_env env, napi_value object, const char* name, napi_value handler) {
  const napi_valuetype type = type_of(env, object);
  if (type != napi_object && type != napi_function) return nullptr;
  napi_value method = nullptr;
  if (napi_get_named_property(env, object, name, &method) != napi_ok) return nullptr;
  if (type_of(env, method) != napi_function) return nullptr;
  napi_value result = nullptr;
  if (napi_call_function(env, object, method, 1, &handler, &result) != napi_ok) return nullptr;
  return result;
}

// `value.then(fulfilled)`, then `.catch(rejected)` on what `then` returned.
// JavaScript thread only.
bool attach_handlers(napi_env env, napi_value value,
                     const std::shared_ptr<Settlement>& settlement) {
  napi_value on_fulfilled = make_handler(env, "then", settle<true>, settlement);
  if (on_fulfilled == nullptr) return false;
  napi_value chained = call_method(env, value, "then", on_fulfilled);
  if (chained == nullptr) return false;
  napi_value on_rejected = make_handler(env, "catch", settle<false>, settlement);
  if (on_rejected == nullptr) return false;
  return call_method(env, chained, "catch", on_rejected) != nullptr;
}

// The call-into-JavaScript routine, once per queued item in queue order. Every way out other
// than the reply drops the item, which the task sees as no reply; an exception the function
// threw is cleared, never reported as uncaught.
// JavaScript thread only.
void call_into_js(napi_env env, napi_value function, void* context, void* data) {
  std::unique_ptr<CallItem> item(static_cast<CallItem*>(data));
  if (env == nullptr || function == nullptr) return;  // teardown: handed back unrun
  CallbackCore& core = *static_cast<CallbackCore*>(context);
  napi_value undefined = nullptr;
  if (napi_get_undefined(env, &undefined) != napi_ok) return;
  napi_value argument = undefined;
  if (item->argument) {
    const std::string_view text = item->argument->reveal();
    if (napi_create_string_utf8(env, text.data(), text.size(), &argument) != napi_ok) {
      clear_exception(env);
      return;
    }
  }
  napi_value result = nullptr;
  if (napi_call_function(env, undefined, function, 1, &argument, &result) != napi_ok) {
    clear_exception(env);
    return;
  }
  auto [sender, receiver] = OneShot<CallbackOutcome>::create();
  auto settlement = std::make_shared<Settlement>(core.shared_from_this(), std::move(sender));
  // Under way before the handlers exist: a thenable may call one of them from inside `then`.
  core.begin(env, settlement);
  if (!attach_handlers(env, result, settlement)) {
    clear_exception(env);
    settlement->take(env);  // no reply; a handler that runs later finds it settled
    return;
  }
  item->reply.send(PromiseHandle{std::move(receiver), std::move(settlement)});
}

// Sets the abandoned flag of a call's settlement when its task stops waiting.
class AbandonOnExit {
 public:
  explicit AbandonOnExit(std::shared_ptr<Settlement> settlement)
      : settlement_(std::move(settlement)) {}
  AbandonOnExit(const AbandonOnExit&) = delete;
  AbandonOnExit& operator=(const AbandonOnExit&) = delete;
  ~AbandonOnExit() { settlement_->abandoned.store(true); }

 private:
  std::shared_ptr<Settlement> settlement_;
};

const char* resource_name(CallbackKind kind) {
  switch (kind) {
    case CallbackKind::kGetJwt:
      return "getJwt";
    case CallbackKind::kLoad:
      return "load";
    case CallbackKind::kSave:
      return "save";
  }
  return "callback";
}

}  // namespace

std::string host_error_text(const NapiError& error) {
  std::string text(status_name(error.status));
  if (!error.message.empty()) {
    text += ", ";
    text += error.message;
  }
  return text;
}

NapiResult<std::shared_ptr<JsCallback>> JsCallback::create(napi_env env, napi_value function,
                                                           CallbackKind kind) {
  auto core = std::make_shared<CallbackCore>(kind);
  auto tsfn = LongLivedTsfn::create(env, function, resource_name(kind), call_into_js, core.get(),
                                    [core] { core->close_all(); });
  if (!tsfn) return auth::unexpected<NapiError>(std::move(tsfn).error());
  core->tsfn = *tsfn;
  return std::shared_ptr<JsCallback>(new JsCallback(std::move(*tsfn), std::move(core)));
}

JsCallback::~JsCallback() = default;

boost::asio::awaitable<CallbackOutcome> JsCallback::call(
    std::optional<auth::SecretString> argument) {
  auto [reply_sender, reply] = OneShot<PromiseHandle>::create();
  // Owned by the call-into-JavaScript routine once queued.
  auto* item = new CallItem{std::move(argument), std::move(reply_sender)};
  // Closing once the environment has closed or the function was finalized.
  const napi_status status = tsfn_->call(item);
  if (status != napi_ok) {
    delete item;
    co_return DispatchFailure{status};
  }
  auto handle = co_await reply.receive();
  if (!handle) co_return NoReply{};
  AbandonOnExit abandon(handle->settlement);
  auto settled = co_await handle->settled.receive();
  if (!settled) co_return CallbackFailure{{napi_generic_failure, "channel closed"}};
  co_return std::move(*settled);
}

}  // namespace trelvo::addon
