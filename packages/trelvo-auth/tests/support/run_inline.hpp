// Runs an awaitable to its end on an io_context of the calling thread, for code under test
// whose fakes answer at once (no other thread is involved). An exception escaping the
// awaitable is rethrown, so it fails the test.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <exception>
#include <optional>
#include <utility>

namespace trelvo::auth::testing {

template <class T>
T run_inline(boost::asio::awaitable<T> task) {
  boost::asio::io_context context;
  std::optional<T> out;
  boost::asio::co_spawn(
      context, [&]() -> boost::asio::awaitable<void> { out.emplace(co_await std::move(task)); },
      [](std::exception_ptr error) {
        if (error) std::rethrow_exception(error);
      });
  context.run();
  return std::move(*out);
}

}  // namespace trelvo::auth::testing
