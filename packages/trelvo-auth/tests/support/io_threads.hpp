// IoThreads: a private io_context run by a few std::threads, for tests that drive coroutines.
//
// run() spawns an awaitable and waits for its result with a bound; a task that does not finish
// in time fails the test and yields nullopt instead of hanging. The destructor stops the
// context and joins the threads; the context itself is destroyed last.
#pragma once

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <future>
#include <optional>
#include <thread>
#include <vector>

namespace trelvo::auth::testing {

class IoThreads {
 public:
  explicit IoThreads(int threads = 3) : work_(context_.get_executor()) {
    for (int i = 0; i < threads; ++i) threads_.emplace_back([this] { context_.run(); });
  }
  ~IoThreads() { stop(); }
  IoThreads(const IoThreads&) = delete;
  IoThreads& operator=(const IoThreads&) = delete;

  boost::asio::any_io_executor executor() { return context_.get_executor(); }
  boost::asio::io_context& context() { return context_; }

  template <class T>
  std::optional<T> run(boost::asio::awaitable<T> task,
                       std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    auto future = boost::asio::co_spawn(context_, std::move(task), boost::asio::use_future);
    if (future.wait_for(limit) != std::future_status::ready) {
      ADD_FAILURE() << "task did not finish within " << limit.count() << " ms";
      return std::nullopt;
    }
    try {
      return future.get();
    } catch (const std::exception& e) {
      ADD_FAILURE() << "task threw: " << e.what();
      return std::nullopt;
    }
  }

  void stop() {
    work_.reset();
    context_.stop();
    for (auto& thread : threads_) {
      if (thread.joinable()) thread.join();
    }
    threads_.clear();
  }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> threads_;
};

}  // namespace trelvo::auth::testing
