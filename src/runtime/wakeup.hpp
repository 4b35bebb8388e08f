#pragma once
// A broadcast wake-up for coroutines of one event loop: waiters re-check their condition after every notify().
// Include it from .cpp files only (it pulls in Asio's timers).
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::rt {

// Every coroutine that uses one Wakeup runs on the executor it was made with, so a condition checked right before
// wait() cannot change before the wait begins: no wake is lost. The timer never expires; notify() cancels every
// pending wait. A wait of a task that was aborted also returns, and the task's next wait throws.
class Wakeup {
 public:
  explicit Wakeup(const boost::asio::any_io_executor& executor)
      : timer_(executor, boost::asio::steady_timer::time_point::max()) {}

  boost::asio::awaitable<void> wait() { co_await timer_.async_wait(boost::asio::as_tuple(boost::asio::use_awaitable)); }
  void notify() { timer_.cancel(); }

 private:
  boost::asio::steady_timer timer_;
};

}  // namespace qm::rt
