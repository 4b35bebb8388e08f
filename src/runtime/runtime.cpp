#include "runtime/runtime.hpp"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/experimental/channel_error.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/system/system_error.hpp>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "error/fatal.hpp"

namespace qm::rt {

namespace net = boost::asio;

namespace {

unsigned logical_processors() { return std::max(1u, std::thread::hardware_concurrency()); }

struct Loop {
  net::io_context context{1};  // run by one thread: no locking between threads inside a task's work
  net::executor_work_guard<net::io_context::executor_type> keep_running{context.get_executor()};
  std::atomic<std::size_t> tasks{0};  // spawned and not yet ended
};

// Never destroyed: the loop threads run until the process ends, and nothing is torn down at exit.
struct Loops {
  std::vector<std::unique_ptr<Loop>> loops;
  std::vector<std::thread> threads;
  std::atomic<std::size_t> turn{0};

  Loops() {
    for (unsigned i = 0; i < logical_processors(); ++i) loops.push_back(std::make_unique<Loop>());
    try {
      for (auto& loop : loops) threads.emplace_back([&context = loop->context] { context.run(); });
    } catch (const std::system_error&) {
      fatal("unable to start a runtime worker thread");
    }
  }

  // The search starts at the next loop in turn, so that equally busy loops take work in rotation.
  Loop& least_busy() {
    const std::size_t start = turn.fetch_add(1, std::memory_order_relaxed);
    Loop* best = loops[start % loops.size()].get();
    for (std::size_t k = 1; k < loops.size(); ++k) {
      Loop* candidate = loops[(start + k) % loops.size()].get();
      if (candidate->tasks.load(std::memory_order_relaxed) < best->tasks.load(std::memory_order_relaxed))
        best = candidate;
    }
    return *best;
  }

  Loop* owning(const net::any_io_executor& executor) {
    const net::execution_context* context = &net::query(executor, net::execution::context);
    for (auto& loop : loops)
      if (&loop->context == context) return loop.get();
    return nullptr;
  }
};

Loops& runtime_loops() {
  static Loops* loops = new Loops;
  return *loops;
}

}  // namespace

net::io_context& io() { return runtime_loops().least_busy().context; }

std::size_t loop_count() { return runtime_loops().loops.size(); }

std::size_t blocking_thread_count() { return std::clamp<std::size_t>(8 * logical_processors(), 16, 512); }

net::thread_pool& blocking() {
  static net::thread_pool* pool = [] {
    try {
      return new net::thread_pool(blocking_thread_count());
    } catch (const std::system_error&) {
      fatal("unable to start the blocking thread pool");
    }
  }();
  return *pool;
}

struct TaskHandle::State {
  explicit State(net::any_io_executor e) : executor(std::move(e)) {}

  net::any_io_executor executor;    // runs the task's handlers one at a time
  net::cancellation_signal signal;  // used only on the task's executor
  std::atomic<bool> aborted{false};

  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;

  void finish() {
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    ended.notify_all();
  }
};

void TaskHandle::abort() const {
  if (!state_) return;
  // A task that has not started yet sees the flag and never runs its body.
  state_->aborted = true;
  // The signal is not thread-safe: it is emitted on the task's executor, where the task's handlers run, so it
  // reaches the operation the task waits on once the task has suspended.
  net::post(state_->executor, [state = state_] { state->signal.emit(net::cancellation_type::all); });
}

bool TaskHandle::finished() const {
  if (!state_) return true;
  std::lock_guard lock(state_->mutex);
  return state_->done;
}

bool TaskHandle::wait_for(std::chrono::milliseconds timeout) const {
  if (!state_) return true;
  std::unique_lock lock(state_->mutex);
  return state_->ended.wait_for(lock, timeout, [&] { return state_->done; });
}

namespace {

// An abort that arrives before the first suspension finds no operation to cancel; the flag catches it.
net::awaitable<void> guarded(std::shared_ptr<TaskHandle::State> state, net::awaitable<void> task) {
  if (state->aborted) co_return;
  co_await std::move(task);
}

// Ends the process unless `error` is the expected ending of an aborted task: a wait after the abort throws
// operation_aborted. Operations raced with `a || b` that all end with the abort throw their errors bundled, and the
// first one decides.
void end_unless_aborted(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const net::multiple_exceptions& bundle) {
    end_unless_aborted(bundle.first_exception());
  } catch (const boost::system::system_error& e) {
    if (is_abort(e.code())) return;
    fatal(std::string("a task ended with an uncaught error: ") + e.what());
  } catch (const std::exception& e) {
    fatal(std::string("a task ended with an uncaught error: ") + e.what());
  } catch (...) {
    fatal("a task ended with an uncaught error");
  }
}

// `ended` runs when the task has ended, whichever way.
TaskHandle start_task(const net::any_io_executor& executor, net::awaitable<void> task, std::function<void()> ended) {
  auto state = std::make_shared<TaskHandle::State>(executor);
  auto on_end = [state, ended = std::move(ended)](std::exception_ptr error) {
    if (ended) ended();
    state->finish();
    if (error) end_unless_aborted(error);
  };
  net::co_spawn(state->executor, guarded(state, std::move(task)),
                net::bind_cancellation_slot(state->signal.slot(), std::move(on_end)));
  return TaskHandle(std::move(state));
}

// A task on one loop, counted as that loop's load while it runs. The loop's one thread runs its handlers in turn,
// so it needs no strand.
TaskHandle start_counted(Loop& loop, net::awaitable<void> task) {
  loop.tasks.fetch_add(1, std::memory_order_relaxed);
  return start_task(loop.context.get_executor(), std::move(task),
                    [&loop] { loop.tasks.fetch_sub(1, std::memory_order_relaxed); });
}

}  // namespace

TaskHandle spawn_on(const net::any_io_executor& executor, net::awaitable<void> task) {
  if (Loop* loop = runtime_loops().owning(executor)) return start_counted(*loop, std::move(task));
  return start_task(net::make_strand(executor), std::move(task), {});
}

bool is_abort(const boost::system::error_code& ec) {
  return ec == net::error::operation_aborted || ec == net::experimental::error::channel_cancelled;
}

TaskHandle spawn(net::awaitable<void> task) { return start_counted(runtime_loops().least_busy(), std::move(task)); }

}  // namespace qm::rt
