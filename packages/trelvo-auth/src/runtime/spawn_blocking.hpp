// spawn_blocking: runs a blocking function on the runtime's blocking pool and resumes the
// awaiting coroutine on its own executor with the function's result.
//
//   auto locked = co_await spawn_blocking(blocking, [&] { return lock_profile(path); });
//
// Library code takes the pool's executor from its caller (TaskRuntime::blocking_executor(), or
// StrategyContext::blocking, the same executor type-erased), so tests can hand it a private
// runtime's pool. An exception thrown by fn is rethrown in the awaiting coroutine. When the runtime
// shuts down, a call still queued is dropped together with its waiting coroutine; a call already
// running finishes first (shut-down waits for it).
#pragma once

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/execution/executor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <exception>
#include <functional>
#include <optional>
#include <type_traits>
#include <utility>

namespace trelvo::auth {

using BlockingExecutor = boost::asio::thread_pool::executor_type;

namespace detail {

template <class R>
struct BlockingOutcome {
  std::exception_ptr error;
  std::optional<R> value;
};

template <>
struct BlockingOutcome<void> {
  std::exception_ptr error;
};

template <class F, class R = std::invoke_result_t<F&>>
BlockingOutcome<R> run_blocking(F& fn) noexcept {
  BlockingOutcome<R> out;
  try {
    if constexpr (std::is_void_v<R>) {
      std::invoke(fn);
    } else {
      out.value.emplace(std::invoke(fn));
    }
  } catch (...) {
    out.error = std::current_exception();
  }
  return out;
}

}  // namespace detail

template <class PoolExecutor, class F, class R = std::invoke_result_t<std::decay_t<F>&>>
boost::asio::awaitable<R> spawn_blocking(PoolExecutor pool, F&& fn) {
  static_assert(boost::asio::execution::executor<PoolExecutor>, "the pool is named by an executor");
  using Fn = std::decay_t<F>;
  auto out = co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                                  void(detail::BlockingOutcome<R>)>(
      [pool](auto handler, Fn fn) {
        // The lambda has no associated executor, so the pool runs it; the handler is then
        // posted back to the awaiting coroutine's executor.
        boost::asio::post(pool, [h = std::move(handler), fn = std::move(fn)]() mutable {
          auto result = detail::run_blocking(fn);
          auto ex = boost::asio::get_associated_executor(h);
          boost::asio::post(ex, [h = std::move(h), result = std::move(result)]() mutable {
            std::move(h)(std::move(result));
          });
        });
      },
      boost::asio::use_awaitable, Fn(std::forward<F>(fn)));
  if (out.error) std::rethrow_exception(out.error);
  if constexpr (!std::is_void_v<R>) co_return std::move(*out.value);
}

}  // namespace trelvo::auth
