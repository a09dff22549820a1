// Parked waiters of the runtime's primitives, and the registry that drops them at shut-down.
//
// A coroutine that waits on an AsyncMutex, a Notifier ticket, a OneShot receiver or a
// JoinHandle is parked as a Waiter: a heap node that owns the coroutine's completion handler,
// and with it the suspended coroutine. The node sits in two lists at once:
//   - its owner's queue (the primitive; guarded by the owner's lock), from which the owner
//     resumes it by posting the handler to the handler's own executor;
//   - the WaiterRegistry of that executor's execution context (guarded by the registry's
//     lock), which destroys the handler when the context shuts down, so the coroutine frame is
//     destroyed and its RAII guards run, exactly as Asio does for its own pending operations.
// Whoever unlinks a node from its owner's queue, under the owner's lock, owns its handler: the
// owner resumes it (leaving the registry and posting the handler while still holding its
// lock), or the registry drops it. Because the owner finishes with the registry and with the
// context's scheduler before it releases its lock, and the registry takes that lock before it
// lets a shut-down finish, no owner touches a context that is being destroyed. The node is
// freed when both lists have let it go (two references).
//
// Lock order: owner lock, then registry lock, then Asio's scheduler lock (a post). A registry
// lock is never held while taking an owner's lock or while a handler is destroyed.
//
// Internal to the runtime's primitives; thread-safe as described at each member.
#pragma once

#include <atomic>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/post.hpp>
#include <cstddef>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

namespace trelvo::auth::detail {

class WaiterBase;

// Membership of a node in one intrusive list.
struct WaiterLinks {
  WaiterBase* prev = nullptr;
  WaiterBase* next = nullptr;
  bool linked = false;
};

// A FIFO intrusive list of waiters threaded through the links that L names. Not
// synchronised: the list's owner guards it with its own lock.
template <WaiterLinks WaiterBase::*L>
class WaiterList {
 public:
  bool empty() const noexcept { return head_ == nullptr; }
  std::size_t size() const noexcept { return size_; }
  void push_back(WaiterBase* w) noexcept;
  WaiterBase* pop_front() noexcept;
  // Unlinks w when it is in the list; true when it was.
  bool erase(WaiterBase* w) noexcept;

 private:
  WaiterBase* head_ = nullptr;
  WaiterBase* tail_ = nullptr;
  std::size_t size_ = 0;
};

// A primitive that parks waiters. The registry calls unlink() when it drops one of them.
class WaitOwner {
 public:
  // Removes w from the owner's queue when it is still there (under the owner's lock); true
  // when it was, so the caller now holds the queue's reference to w.
  virtual bool unlink(WaiterBase* w) noexcept = 0;

 protected:
  ~WaitOwner() = default;
};

class WaiterRegistry;

class WaiterBase {
 public:
  WaiterBase(const WaiterBase&) = delete;
  WaiterBase& operator=(const WaiterBase&) = delete;

  // Removes the node from its registry when it is still registered there. Called by the owner
  // that has just unlinked it, under the owner's lock.
  void leave_registry() noexcept;

  // Called by make_waiter when the context had already shut down: the node is never
  // registered and is freed by its owner alone.
  void forget_registry() noexcept {
    registry_ = nullptr;
    refs_.store(1, std::memory_order_relaxed);
  }

  // Gives up one of the two references (queue side, registry side).
  void release() noexcept {
    if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

  // Queue membership, guarded by the owner's lock.
  WaiterLinks queue_links;
  // Registry membership, guarded by the registry's lock.
  WaiterLinks registry_links;

 protected:
  WaiterBase(WaitOwner* owner, WaiterRegistry* registry) noexcept
      : owner_(owner), registry_(registry), refs_(registry ? 2 : 1) {}
  virtual ~WaiterBase() = default;

  // Destroys the handler, and with it the suspended coroutine, without running it.
  virtual void drop_handler() noexcept = 0;

 private:
  friend class WaiterRegistry;

  WaitOwner* const owner_;
  WaiterRegistry* registry_;  // null when the context had already shut down
  std::atomic<int> refs_;
};

// A waiter resumed with Args.
template <class... Args>
class Waiter : public WaiterBase {
 public:
  // Posts the handler with args to the handler's executor. Called once, by the owner that
  // unlinked the node, under the owner's lock (a post never runs the handler inline).
  virtual void complete(Args... args) = 0;

 protected:
  using WaiterBase::WaiterBase;
};

template <class Handler, class... Args>
class WaiterImpl final : public Waiter<Args...> {
 public:
  WaiterImpl(Handler handler, WaitOwner* owner, WaiterRegistry* registry)
      : Waiter<Args...>(owner, registry), handler_(std::move(handler)) {}

  void complete(Args... args) override {
    auto ex = boost::asio::get_associated_executor(*handler_);
    boost::asio::post(ex, [h = std::move(*handler_), ... a = std::move(args)]() mutable {
      std::move(h)(std::move(a)...);
    });
    handler_.reset();
  }

 private:
  void drop_handler() noexcept override { handler_.reset(); }

  std::optional<Handler> handler_;
};

// Per execution context: every waiter parked by a coroutine whose executor belongs to the
// context. shutdown() (run by the context's own shut-down) drops them all. Thread-safe.
class WaiterRegistry final : public boost::asio::execution_context::service {
 public:
  static inline boost::asio::execution_context::id id;

  explicit WaiterRegistry(boost::asio::execution_context& context);
  ~WaiterRegistry() override;

  // The registry of the context that ex belongs to.
  template <class Executor>
  static WaiterRegistry& of(const Executor& ex) {
    return boost::asio::use_service<WaiterRegistry>(
        boost::asio::query(ex, boost::asio::execution::context));
  }

  // Registers w; false when the context has already shut down.
  bool add(WaiterBase* w) noexcept;
  // Unregisters w when it is still registered; true when it was.
  bool remove(WaiterBase* w) noexcept;

 private:
  void shutdown() override;

  std::mutex mu_;
  WaiterList<&WaiterBase::registry_links> waiters_;  // guarded by mu_
  bool shut_down_ = false;                           // guarded by mu_
};

// Creates the node that parks handler on owner. The caller links it into the owner's queue,
// under the owner's lock, before releasing that lock.
template <class... Args, class Handler>
Waiter<Args...>* make_waiter(Handler handler, WaitOwner* owner) {
  auto& registry = WaiterRegistry::of(boost::asio::get_associated_executor(handler));
  auto* w = new WaiterImpl<Handler, Args...>(std::move(handler), owner, &registry);
  if (!registry.add(w)) w->forget_registry();
  return w;
}

// Resumes the node that the owner has just unlinked from its queue, still under the owner's
// lock: leaves the registry, posts the handler with args, gives up the queue's reference.
template <class... Args>
void resume_waiter(WaiterBase* w, Args... args) {
  w->leave_registry();
  static_cast<Waiter<Args...>*>(w)->complete(std::move(args)...);
  w->release();
}

template <WaiterLinks WaiterBase::*L>
void WaiterList<L>::push_back(WaiterBase* w) noexcept {
  WaiterLinks& links = w->*L;
  links.prev = tail_;
  links.next = nullptr;
  links.linked = true;
  if (tail_) {
    (tail_->*L).next = w;
  } else {
    head_ = w;
  }
  tail_ = w;
  ++size_;
}

template <WaiterLinks WaiterBase::*L>
WaiterBase* WaiterList<L>::pop_front() noexcept {
  WaiterBase* w = head_;
  if (w) erase(w);
  return w;
}

template <WaiterLinks WaiterBase::*L>
bool WaiterList<L>::erase(WaiterBase* w) noexcept {
  WaiterLinks& links = w->*L;
  if (!links.linked) return false;
  if (links.prev) {
    (links.prev->*L).next = links.next;
  } else {
    head_ = links.next;
  }
  if (links.next) {
    (links.next->*L).prev = links.prev;
  } else {
    tail_ = links.prev;
  }
  links = WaiterLinks{};
  --size_;
  return true;
}

}  // namespace trelvo::auth::detail
