/*
 * Runs libcurl transfers on an Asio executor through libcurl's multi-socket interface. A started
 * transfer is added to the multi handle on a strand; libcurl then says through callbacks which
 * sockets and which timeout to wait for, and Asio waits report back to it when they fire. After
 * such a report the finished transfers are collected and their handlers posted off the strand. The
 * map of pending transfers decides who completes a transfer: whoever takes the entry out owns its
 * handler, so a cancellation and a normal finish cannot both deliver. The multi handle is opened
 * on demand and closed after an idle period, and the context's shut-down ends everything early.
 */
#include "http/curl_multi_driver.hpp"

#include <poll.h>

#include <atomic>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/execution_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <chrono>
#include <mutex>
#include <utility>
#include <vector>

#include "http/curl_global.hpp"
#include "http/curl_library.hpp"

namespace trelvo::auth::detail {
namespace asio = boost::asio;

namespace {

// Lets the execution context's shut-down reach every driver made on it, so that handlers and
// Asio objects held by a driver never outlive the context.
class DriverRegistry : public asio::execution_context::service {
 public:
  // Asio finds the service by this id, so a context has one registry shared by its drivers.
  static asio::execution_context::id id;

  explicit DriverRegistry(asio::execution_context& context) : service(context) {}

  // Expired entries are dropped on each addition, so the list does not keep growing as drivers
  // come and go. The weak references leave the lifetime of a driver to its users.
  void add(const std::shared_ptr<CurlMultiDriver>& driver) {
    std::lock_guard lock(mu_);
    std::erase_if(drivers_, [](const auto& weak) { return weak.expired(); });
    drivers_.push_back(driver);
  }

 private:
  // Collects strong references under the lock but shuts the drivers down after releasing it.
  // Destroying their handlers can run foreign code, which must not find mu_ held.
  void shutdown() override {
    std::vector<std::shared_ptr<CurlMultiDriver>> live;
    {
      std::lock_guard lock(mu_);
      for (auto& weak : drivers_) {
        if (auto driver = weak.lock()) live.push_back(std::move(driver));
      }
      drivers_.clear();
    }
    for (auto& driver : live) driver->shutdown();
  }

  std::mutex mu_;  // guards drivers_
  std::vector<std::weak_ptr<CurlMultiDriver>> drivers_;
};

asio::execution_context::id DriverRegistry::id;

// Whether `fd` is ready for `events` now. The reactor is edge-triggered and an edge that came
// before a wait was queued is not reported again, so a wait starts only when nothing is ready.
bool ready_now(curl_socket_t fd, short events) {
  pollfd entry{fd, events, 0};
  // A zero timeout makes this a check that does not block. Error and hang-up flags count as ready
  // too, so libcurl gets to see a broken connection.
  return ::poll(&entry, 1, 0) > 0 && entry.revents != 0;
}

}  // namespace

// A socket libcurl asked the driver to watch. The descriptor never owns the socket: it is
// released before libcurl closes it. Strand only, except `closed`.
struct CurlMultiDriver::Socket {
  // The descriptor is bound to the strand, so its wait handlers run there without naming an
  // executor.
  Socket(const asio::strand<asio::any_io_executor>& strand, curl_socket_t socket_fd)
      : fd(socket_fd), descriptor(strand) {}
  // Gives the socket back without closing it; the descriptor's own destructor would close a socket
  // that belongs to libcurl.
  ~Socket() {
    if (descriptor.is_open()) descriptor.release();
  }

  curl_socket_t fd;
  asio::posix::stream_descriptor descriptor;
  int wanted = 0;  // CURL_POLL_IN / CURL_POLL_OUT bits
  // True while a wait or a posted event for reading is outstanding, so that a second one is not
  // queued.
  bool read_waiting = false;
  bool write_waiting = false;
  // Queued handlers share ownership of this object and test the flag before acting, since the
  // driver may have let the socket go in the meantime.
  std::atomic<bool> closed{false};
};

// The timers are built from *strand_, and members are initialised in declaration order, so strand_
// must stay declared before both timers in the class.
CurlMultiDriver::CurlMultiDriver(asio::any_io_executor executor, CurlClientConfig config,
                                 long max_connections)
    : config_(std::move(config)),
      max_connections_(max_connections),
      strand_(asio::make_strand(executor)),
      timer_(*strand_),
      idle_timer_(*strand_) {}

// Called on the strand before a transfer is added. It stops a planned idle close and reuses an
// open handle, with the connections kept in it.
bool CurlMultiDriver::open_multi() {
  idle_timer_->cancel();
  if (multi_ != nullptr) return true;
  multi_ = curl::multi_init();
  if (multi_ == nullptr) return false;
  curl::multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, &CurlMultiDriver::on_socket);
  curl::multi_setopt(multi_, CURLMOPT_SOCKETDATA, this);
  curl::multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, &CurlMultiDriver::on_timer);
  curl::multi_setopt(multi_, CURLMOPT_TIMERDATA, this);
  // Limits the connections kept open for reuse, not the number of transfers running at once.
  curl::multi_setopt(multi_, CURLMOPT_MAXCONNECTS, max_connections_);
  return true;
}

std::shared_ptr<CurlMultiDriver> CurlMultiDriver::create(asio::any_io_executor executor,
                                                         CurlClientConfig config,
                                                         long max_connections) {
  // The first driver on a context creates the registry; later ones find the same service.
  auto& registry =
      asio::use_service<DriverRegistry>(asio::query(executor, asio::execution::context));
  std::shared_ptr<CurlMultiDriver> driver(
      new CurlMultiDriver(executor, std::move(config), max_connections));
  registry.add(driver);
  return driver;
}

CurlMultiDriver::~CurlMultiDriver() {
  // No handler can be running for this driver: each one holds a reference while it runs.
  for (auto& [fd, socket] : sockets_) socket->closed = true;
  sockets_.clear();
  if (multi_ != nullptr) {
    // The callbacks are removed first, because removing handles and cleaning up could otherwise
    // call into a driver that is being destroyed.
    curl::multi_setopt(multi_, CURLMOPT_SOCKETFUNCTION, nullptr);
    curl::multi_setopt(multi_, CURLMOPT_TIMERFUNCTION, nullptr);
    for (auto& [easy, pending] : pending_) curl::multi_remove_handle(multi_, easy);
    curl::multi_cleanup(multi_);
  }
}

void CurlMultiDriver::start(std::shared_ptr<CurlTransfer> transfer, Handler handler) {
  if (!strand_) return;  // the context has shut down; dropping the handler drops the sender
  // Must be read before the handler is moved into the posted function below.
  auto slot = asio::get_associated_cancellation_slot(handler);
  if (slot.is_connected()) {
    // The slot holds weak references, so an unused cancellation keeps neither driver nor transfer
    // alive. The signal may be emitted outside the strand, so the work is posted to it.
    slot.assign([weak = weak_from_this(),
                 weak_transfer = std::weak_ptr<CurlTransfer>(transfer)](asio::cancellation_type) {
      auto self = weak.lock();
      auto target = weak_transfer.lock();
      if (!self || !target || !self->strand_) return;
      asio::post(*self->strand_, [self, target] { self->cancel(target, true); });
    });
  }
  asio::post(*strand_, [self = shared_from_this(), transfer = std::move(transfer),
                        handler = std::move(handler)]() mutable {
    // A cancellation can reach the strand before this function does. It then found no pending
    // entry and just marked the transfer, and the mark is honoured here.
    if (transfer->cancel_requested()) {
      // The outcome is recorded before the handler is posted, so it is there when the handler
      // runs.
      transfer->finish_aborted("the request was cancelled");
      self->complete(Pending{std::move(transfer), std::move(handler)});
      return;
    }
    const CURLMcode added = !self->open_multi()
                                ? CURLM_OUT_OF_MEMORY
                                : curl::multi_add_handle(self->multi_, transfer->easy());
    if (added != CURLM_OK) {
      transfer->finish_aborted(curl::multi_strerror(added));
      self->complete(Pending{std::move(transfer), std::move(handler)});
      return;
    }
    // Read first because the transfer is moved in the next statement, where the order of
    // evaluating the arguments is not fixed. Adding the handle does not finish a transfer:
    // on_timer merely arms a timer, so the entry is in the map before any result is collected.
    CURL* easy = transfer->easy();
    self->pending_.emplace(easy, Pending{std::move(transfer), std::move(handler)});
  });
}

void CurlMultiDriver::close_when_idle() {
  if (!pending_.empty() || multi_ == nullptr || !idle_timer_) return;
  // Waits one second longer than the configured idle age: 60 gives 61 seconds. Setting a new
  // expiry cancels the earlier wait, so the period counts from the latest call.
  idle_timer_->expires_after(std::chrono::seconds(config_.max_idle_age_seconds + 1));
  idle_timer_->async_wait([weak = weak_from_this()](boost::system::error_code ec) {
    auto self = weak.lock();
    // Checked again because a handler that is already queued can no longer be cancelled, and a new
    // transfer may have started since.
    if (ec || !self || !self->strand_ || !self->pending_.empty()) return;
    self->close_multi();
  });
}

void CurlMultiDriver::close_multi() {
  if (multi_ == nullptr) return;
  // With the callbacks still set, libcurl tells the driver about every socket it closes, so
  // each descriptor is let go before its socket is closed.
  curl::multi_cleanup(std::exchange(multi_, nullptr));
  // Whatever libcurl did not report as removed is let go here, and the flag stops handlers still
  // queued for it.
  for (auto& [fd, socket] : sockets_) {
    socket->closed = true;
    socket->descriptor.release();
  }
  sockets_.clear();
  timer_->cancel();
}

// For a transfer whose result is no longer wanted: the handler is destroyed, not called. Holding
// the transfer keeps its easy handle, the key of the map, valid until the strand gets to it.
void CurlMultiDriver::abandon(std::shared_ptr<CurlTransfer> transfer) {
  if (!strand_) return;
  asio::post(*strand_, [weak = weak_from_this(), transfer = std::move(transfer)] {
    if (auto self = weak.lock()) self->cancel(transfer, false);
  });
}

void CurlMultiDriver::cancel(const std::shared_ptr<CurlTransfer>& transfer, bool deliver) {
  auto it = pending_.find(transfer->easy());
  if (it == pending_.end()) {
    transfer->request_cancel();  // not started yet, or already finished
    return;
  }
  // Taking the entry out claims the handler, so collect_finished cannot complete this transfer as
  // well.
  Pending pending = std::move(it->second);
  pending_.erase(it);
  curl::multi_remove_handle(multi_, pending.transfer->easy());
  pending.transfer->finish_aborted("the request was cancelled");
  // Without delivery, the handler is destroyed with the local entry on return.
  if (deliver) complete(std::move(pending));
  close_when_idle();
}

void CurlMultiDriver::complete(Pending pending) {
  // Leaves the strand first; the handler then runs on its own (the awaiting coroutine's)
  // executor.
  asio::post(strand_->get_inner_executor(), std::move(pending.handler));
}

// Leaves multi_ for the destructor to clean up. The handles are taken off it here while their
// transfers are still alive, and the handlers are kept aside until the Asio objects are gone.
void CurlMultiDriver::shutdown() {
  std::vector<Pending> dropped;
  for (auto& [easy, pending] : pending_) {
    curl::multi_remove_handle(multi_, easy);
    dropped.push_back(std::move(pending));
  }
  pending_.clear();
  for (auto& [fd, socket] : sockets_) socket->closed = true;
  sockets_.clear();
  timer_.reset();
  idle_timer_.reset();
  // An empty strand_ marks the driver as shut down; start, abandon and watch test for it and do
  // nothing.
  strand_.reset();
  // Destroying the handlers destroys the suspended senders, whose guards now find no strand.
  dropped.clear();
}

int CurlMultiDriver::on_socket(CURL*, curl_socket_t fd, int what, void* self, void*) {
  auto* driver = static_cast<CurlMultiDriver*>(self);
  if (what == CURL_POLL_REMOVE) {
    driver->forget(fd);
  } else {
    driver->watch(fd, what);
  }
  return 0;
}

int CurlMultiDriver::on_timer(CURLM*, long timeout_ms, void* self) {
  auto* driver = static_cast<CurlMultiDriver*>(self);
  if (!driver->timer_) return 0;
  // A negative timeout is libcurl's request to delete the timer.
  if (timeout_ms < 0) {
    driver->timer_->cancel();
    return 0;
  }
  // Never act from inside the callback: even a zero timeout goes through the timer.
  driver->timer_->expires_after(std::chrono::milliseconds(timeout_ms));
  driver->timer_->async_wait([weak = driver->weak_from_this()](boost::system::error_code ec) {
    if (ec) return;
    if (auto self = weak.lock()) self->timer_expired();
  });
  return 0;
}

void CurlMultiDriver::watch(curl_socket_t fd, int what) {
  if (!strand_) return;
  // Creates an empty entry for a socket not seen before, which is why a failed assign has to erase
  // it again.
  auto& socket = sockets_[fd];
  if (!socket) {
    socket = std::make_shared<Socket>(*strand_, fd);
    boost::system::error_code ec;
    socket->descriptor.assign(fd, ec);
    if (ec) {
      sockets_.erase(fd);
      return;
    }
  }
  // A known socket just gets new bits. Going from CURL_POLL_IN (1) to CURL_POLL_INOUT (3) keeps
  // the queued read wait and adds a write wait.
  socket->wanted = what;
  arm(socket);
}

void CurlMultiDriver::forget(curl_socket_t fd) {
  auto it = sockets_.find(fd);
  if (it == sockets_.end()) return;
  // Set before the release, whose cancelled waits still run their handlers later.
  it->second->closed = true;
  it->second->descriptor.release();  // cancels the waits; libcurl closes the socket
  sockets_.erase(it);
}

void CurlMultiDriver::arm(const std::shared_ptr<Socket>& socket) {
  if (socket->closed) return;
  wait_for(socket, CURL_CSELECT_IN);
  wait_for(socket, CURL_CSELECT_OUT);
}

void CurlMultiDriver::wait_for(const std::shared_ptr<Socket>& socket, int select) {
  const bool reading = select == CURL_CSELECT_IN;
  // libcurl asks with CURL_POLL bits but is answered with CURL_CSELECT bits, so the direction is
  // translated here.
  const int wanted_bit = reading ? CURL_POLL_IN : CURL_POLL_OUT;
  bool& waiting = reading ? socket->read_waiting : socket->write_waiting;
  if ((socket->wanted & wanted_bit) == 0 || waiting) return;
  waiting = true;
  // Holds the socket strongly, because the handler resets its flag first, but the driver weakly,
  // so an open wait does not keep the driver alive.
  auto on_event = [weak = weak_from_this(), socket, select, wanted_bit,
                   reading](boost::system::error_code ec) {
    (reading ? socket->read_waiting : socket->write_waiting) = false;
    if (ec || socket->closed || (socket->wanted & wanted_bit) == 0) return;
    if (auto self = weak.lock()) self->socket_ready(socket, select);
  };
  // Posted, not called directly: this can run inside libcurl's socket callback, from which libcurl
  // must not be entered again.
  if (ready_now(socket->fd, reading ? POLLIN : POLLOUT)) {
    asio::post(*strand_, [on_event = std::move(on_event)] { on_event({}); });
  } else {
    socket->descriptor.async_wait(reading ? asio::posix::descriptor_base::wait_read
                                          : asio::posix::descriptor_base::wait_write,
                                  std::move(on_event));
  }
}

void CurlMultiDriver::socket_ready(const std::shared_ptr<Socket>& socket, int events) {
  if (multi_ == nullptr) return;
  int running = 0;
  // May call back into on_socket and even forget this very socket, hence the test of closed below.
  curl::multi_socket_action(multi_, socket->fd, events, &running);
  collect_finished();
  // A wait reports once, so it must be queued again after each event.
  if (!socket->closed) arm(socket);
}

void CurlMultiDriver::timer_expired() {
  if (multi_ == nullptr) return;
  int running = 0;
  // Tells libcurl that its timeout has passed, which also gets newly added transfers going.
  curl::multi_socket_action(multi_, CURL_SOCKET_TIMEOUT, 0, &running);
  collect_finished();
}

void CurlMultiDriver::collect_finished() {
  int left = 0;
  while (CURLMsg* message = curl::multi_info_read(multi_, &left)) {
    if (message->msg != CURLMSG_DONE) continue;
    // The handle and result are copied out first, because removing the handle invalidates the
    // message.
    CURL* easy = message->easy_handle;
    const CURLcode code = message->data.result;
    curl::multi_remove_handle(multi_, easy);
    auto it = pending_.find(easy);
    if (it == pending_.end()) continue;
    Pending pending = std::move(it->second);
    pending_.erase(it);
    pending.transfer->finish(code);
    complete(std::move(pending));
  }
  // Called after every event; it does nothing while transfers are still pending.
  close_when_idle();
}

}  // namespace trelvo::auth::detail
