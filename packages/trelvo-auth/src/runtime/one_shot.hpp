// OneShot<T>: a channel that carries at most one value from a sender to a receiver.
//
//   auto [sender, receiver] = OneShot<T>::create();
//   sender.send(value);                      // any thread, e.g. the JavaScript thread
//   auto got = co_await receiver.receive();  // on the runtime: a T or OneShotClosed
//
// The receiver gets the value, or OneShotClosed when the sender is destroyed without sending
// ("closed without a value"). Either side may be destroyed first: a send to a destroyed
// receiver reports false and destroys the value.
//
// Thread-safe: the sender and the receiver may live on different threads, including threads
// foreign to the runtime. Each side belongs to one thread or coroutine at a time. The awaiting
// receiver is resumed by a post to its own executor, never inline in send().
#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "result.hpp"
#include "runtime/waiter.hpp"

namespace trelvo::auth {

// The sender went away without sending a value.
struct OneShotClosed {
  static constexpr const char* kMessage = "closed without a value";
  friend bool operator==(const OneShotClosed&, const OneShotClosed&) = default;
};

template <class T>
class OneShot {
  class State;

 public:
  using Outcome = Result<T, OneShotClosed>;

  class Sender {
   public:
    Sender(Sender&&) noexcept = default;
    Sender& operator=(Sender&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Sender() { close(); }

    // Delivers value; false (and value destroyed) when the receiver is gone or a value was
    // already sent.
    bool send(T value) {
      auto state = std::move(state_);
      return state ? state->send(std::move(value)) : false;
    }

   private:
    friend class OneShot;
    explicit Sender(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    void close() noexcept {
      if (auto state = std::move(state_)) state->close_sender();
    }

    std::shared_ptr<State> state_;  // null once sent or closed
  };

  class Receiver {
   public:
    Receiver(Receiver&&) noexcept = default;
    Receiver& operator=(Receiver&& other) noexcept {
      if (this != &other) {
        close();
        state_ = std::move(other.state_);
      }
      return *this;
    }
    ~Receiver() { close(); }

    // Waits for the value; OneShotClosed when the sender is gone without one, or when the
    // value has already been received.
    boost::asio::awaitable<Outcome> receive() {
      // The coroutine keeps the state alive while it waits, whatever becomes of *this.
      std::shared_ptr<State> s = state_;
      if (!s) co_return Outcome(unexpect, OneShotClosed{});
      if (auto ready = s->try_take()) co_return std::move(*ready);
      co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                     void(Outcome)>(Park{s.get()},
                                                                    boost::asio::use_awaitable);
    }

   private:
    friend class OneShot;
    explicit Receiver(std::shared_ptr<State> state) noexcept : state_(std::move(state)) {}
    void close() noexcept {
      if (auto state = std::move(state_)) state->close_receiver();
    }

    struct Park {
      State* state;
      template <class Handler>
      void operator()(Handler handler) const {
        state->park(detail::make_waiter<Outcome>(std::move(handler), state));
      }
    };

    std::shared_ptr<State> state_;
  };

  static std::pair<Sender, Receiver> create() {
    auto state = std::make_shared<State>();
    return {Sender(state), Receiver(state)};
  }

 private:
  class State final : public detail::WaitOwner {
   public:
    bool send(T&& value) {
      std::unique_lock lock(mu_);
      sender_open_ = false;
      if (!receiver_open_) return false;
      if (detail::WaiterBase* w = waiter_.pop_front()) {
        detail::resume_waiter<Outcome>(w, Outcome(std::move(value)));
      } else {
        value_.emplace(std::move(value));
      }
      return true;
    }

    void close_sender() noexcept {
      std::lock_guard lock(mu_);
      sender_open_ = false;
      if (detail::WaiterBase* w = waiter_.pop_front()) {
        detail::resume_waiter<Outcome>(w, Outcome(unexpect, OneShotClosed{}));
      }
    }

    void close_receiver() noexcept {
      std::optional<T> dropped;  // destroyed after the lock is released
      std::lock_guard lock(mu_);
      receiver_open_ = false;
      dropped = std::move(value_);
      value_.reset();
    }

    // The outcome when it is known now, without waiting.
    std::optional<Outcome> try_take() {
      std::lock_guard lock(mu_);
      return take_locked();
    }

    void park(detail::WaiterBase* w) {
      std::lock_guard lock(mu_);
      if (auto ready = take_locked()) {
        detail::resume_waiter<Outcome>(w, std::move(*ready));
      } else {
        waiter_.push_back(w);
      }
    }

    bool unlink(detail::WaiterBase* w) noexcept override {
      std::lock_guard lock(mu_);
      return waiter_.erase(w);
    }

   private:
    std::optional<Outcome> take_locked() {
      std::optional<Outcome> out;
      if (value_) {
        out.emplace(std::move(*value_));
        value_.reset();
      } else if (!sender_open_) {
        out.emplace(unexpect, OneShotClosed{});
      }
      return out;
    }

    std::mutex mu_;
    std::optional<T> value_;                                       // guarded by mu_
    bool sender_open_ = true;                                      // guarded by mu_
    bool receiver_open_ = true;                                    // guarded by mu_
    detail::WaiterList<&detail::WaiterBase::queue_links> waiter_;  // at most one; by mu_
  };
};

}  // namespace trelvo::auth
