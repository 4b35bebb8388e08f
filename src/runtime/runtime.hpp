#pragma once
// The asynchronous runtime: one event loop (io_context) per logical processor, each run by a thread of its own,
// a pool for blocking work, and tasks with abort handles.
//
// A task lives on one loop: its handlers, and the sockets and timers it makes from its executor, all stay on one
// thread. Handing each completion from thread to thread costs far more than the work of a watch event (on a
// busy stream it was most of the CPU the program used), so loops are not shared by several threads.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <memory>

namespace boost::asio {
class io_context;
class thread_pool;
}  // namespace boost::asio

namespace qm::rt {

// The event loop with the fewest running tasks (the next in turn among equals). The loops start on first use and
// live until the process ends; a loop thread that cannot be started ends the process.
boost::asio::io_context& io();
std::size_t loop_count();

// The pool for blocking work (file reads, credential plugins): a fixed number of threads, never more than 512.
boost::asio::thread_pool& blocking();
std::size_t blocking_thread_count();

// The abort handle of a spawned task. Copies refer to the same task; an empty handle does nothing.
class TaskHandle {
 public:
  TaskHandle() = default;

  // Cancels the task: the operation it waits on (timer, socket read, channel receive, ...) ends with an
  // error for which is_abort() holds, and every later wait of the task throws operation_aborted (which ends
  // the task quietly). Callable from any thread, any number of
  // times; a task that has not started yet never runs its body.
  void abort() const;
  bool finished() const;
  // Blocks until the task has ended or the time-out passed; true when it ended. Not for runtime threads.
  bool wait_for(std::chrono::milliseconds timeout) const;

  struct State;
  explicit TaskHandle(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

// The error a wait ends with when its task is aborted: operation_aborted, or channel_cancelled for a channel.
bool is_abort(const boost::system::error_code& ec);

// Runs `task` on the loop with the fewest running tasks; its handlers run one at a time on the loop's thread. An
// exception that escapes the task (other than the abort's own operation_aborted) is a broken invariant and ends the
// process: tasks return their errors.
TaskHandle spawn(boost::asio::awaitable<void> task);
// Runs `task` on `executor`: on that very loop when it is one of the runtime's (a task that must stay where its
// sockets were opened), counted there like a spawned task; on a strand of it otherwise (tests use their own
// io_context this way).
TaskHandle spawn_on(const boost::asio::any_io_executor& executor, boost::asio::awaitable<void> task);

}  // namespace qm::rt
