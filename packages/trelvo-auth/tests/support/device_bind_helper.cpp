// A small program that the device-binding integration tests start several times at once, so
// that bindings racing across real processes are tested. It waits until its standard input
// closes (the test's starting signal), runs one binding of the configuration directory that
// the environment names over the shipped HTTPS transport, prints "bound" or the error's
// message, and exits 0 when the binding succeeded.
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <iostream>

#include "device_client.hpp"

int main() {
  char buffer[64];
  while (::read(STDIN_FILENO, buffer, sizeof buffer) > 0) {
  }
  boost::asio::thread_pool pool(2);
  const trelvo::auth::DeviceClient client(
      trelvo::auth::StrategyContext::with_defaults(pool.get_executor(), pool.get_executor()));
  auto outcome = boost::asio::co_spawn(pool, client.bind_device(), boost::asio::use_future).get();
  pool.join();
  if (outcome) {
    std::cout << "bound" << std::endl;
    return 0;
  }
  std::cout << trelvo::auth::to_auth_error(std::move(outcome).error()).message() << std::endl;
  return 1;
}
