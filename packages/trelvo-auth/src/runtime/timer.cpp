#include "runtime/timer.hpp"

#include <boost/asio/redirect_error.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

namespace trelvo::auth {

std::chrono::steady_clock::time_point SteadyTimer::now() const {
  return std::chrono::steady_clock::now();
}

boost::asio::awaitable<void> SteadyTimer::wait(std::chrono::steady_clock::duration duration) {
  // The timer lives in this coroutine's frame, on the awaiting coroutine's executor, so the
  // wait resumes on the thread that runs that coroutine.
  boost::asio::steady_timer timer(co_await boost::asio::this_coro::executor, duration);
  // A cancelled wait completes with operation_aborted; it ends the wait, not the caller.
  boost::system::error_code ignored;
  co_await timer.async_wait(boost::asio::redirect_error(boost::asio::use_awaitable, ignored));
}

std::shared_ptr<Timer> default_timer() {
  // A function-local static is initialised exactly once, even under concurrent first calls.
  static const std::shared_ptr<Timer> timer = std::make_shared<SteadyTimer>();
  return timer;
}

}  // namespace trelvo::auth
