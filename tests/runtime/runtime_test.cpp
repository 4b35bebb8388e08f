#include "runtime/runtime.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/local/connect_pair.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/multiple_exceptions.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <atomic>
#include <functional>
#include <future>
#include <set>
#include <thread>
#include <vector>

namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using boost::system::error_code;

// Spins until `flag` is set or a generous bound passes (the bound only guards against a hang).
bool eventually(const std::atomic<bool>& flag) {
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (!flag && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  return flag;
}

TEST(Runtime, LoopsAndBlockingPoolRunWork) {
  EXPECT_EQ(qm::rt::loop_count(), std::max(1u, std::thread::hardware_concurrency()));
  std::promise<std::thread::id> on_io, on_pool;
  net::post(qm::rt::io(), [&] { on_io.set_value(std::this_thread::get_id()); });
  net::post(qm::rt::blocking(), [&] { on_pool.set_value(std::this_thread::get_id()); });
  auto io_thread = on_io.get_future();
  auto pool_thread = on_pool.get_future();
  ASSERT_EQ(io_thread.wait_for(10s), std::future_status::ready);
  ASSERT_EQ(pool_thread.wait_for(10s), std::future_status::ready);
  EXPECT_NE(io_thread.get(), std::this_thread::get_id());
  EXPECT_NE(pool_thread.get(), std::this_thread::get_id());
  EXPECT_LE(qm::rt::blocking_thread_count(), 512u);
  EXPECT_GE(qm::rt::blocking_thread_count(), 1u);
}

TEST(Runtime, WorkersRunInParallel) {
  // As many handlers as logical processors each wait for all the others: only one worker per processor
  // lets them all meet.
  const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
  std::atomic<unsigned> arrived{0};
  std::atomic<unsigned> met{0};
  for (unsigned i = 0; i < workers; ++i) {
    net::post(qm::rt::io(), [&] {
      ++arrived;
      auto give_up = std::chrono::steady_clock::now() + 10s;
      while (arrived < workers && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
      if (arrived == workers) ++met;
    });
  }
  auto give_up = std::chrono::steady_clock::now() + 20s;
  while (met < workers && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  EXPECT_EQ(met, workers);
}

// Notes the thread the task starts on, waits until released, and notes the thread it resumed on.
net::awaitable<void> note_threads_around_a_wait(const std::atomic<bool>& release, std::atomic<std::size_t>& started,
                                                std::thread::id& before, std::thread::id& after) {
  before = std::this_thread::get_id();
  ++started;
  net::steady_timer timer(co_await net::this_coro::executor);
  while (!release) {
    timer.expires_after(1ms);
    co_await timer.async_wait(net::use_awaitable);
  }
  after = std::this_thread::get_id();
}

TEST(Runtime, RunningTasksSpreadOverTheLoopsAndEachStaysOnItsThread) {
  // One task per loop, all alive at once: each lands on a loop of its own and resumes after a wait on the
  // thread it started on.
  const std::size_t loops = qm::rt::loop_count();
  std::atomic<bool> release{false};
  std::atomic<std::size_t> started{0};
  std::vector<std::thread::id> first(loops), after_wait(loops);
  std::vector<qm::rt::TaskHandle> tasks;
  for (std::size_t i = 0; i < loops; ++i) {
    tasks.push_back(qm::rt::spawn(note_threads_around_a_wait(release, started, first[i], after_wait[i])));
  }
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (started < loops && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(started, loops);
  release = true;
  for (auto& task : tasks) ASSERT_TRUE(task.wait_for(10s));
  EXPECT_EQ(std::set<std::thread::id>(first.begin(), first.end()).size(), loops);
  EXPECT_EQ(after_wait, first);
}

TEST(Runtime, ATaskPinnedToALoopCountsAsThatLoopsLoad) {
  // A task pinned to one loop's executor (as a stream that must stay where its connection was opened) makes that
  // loop busier than the idle ones: a task spawned while it runs goes elsewhere, even when the rotation among
  // equally busy loops would start the search at the pinned loop.
  const std::size_t loops = qm::rt::loop_count();
  if (loops < 2) GTEST_SKIP() << "one loop only";
  std::atomic<bool> release{false};
  std::atomic<std::size_t> started{0};
  std::thread::id pinned_first, pinned_after, spawned_first, spawned_after;
  auto& pinned_loop = qm::rt::io();
  auto pinned = qm::rt::spawn_on(pinned_loop.get_executor(),
                                 note_threads_around_a_wait(release, started, pinned_first, pinned_after));
  for (std::size_t i = 1; i < loops; ++i) qm::rt::io();  // the next search starts at the pinned loop
  auto spawned = qm::rt::spawn(note_threads_around_a_wait(release, started, spawned_first, spawned_after));
  auto give_up = std::chrono::steady_clock::now() + 10s;
  while (started < 2 && std::chrono::steady_clock::now() < give_up) std::this_thread::yield();
  ASSERT_EQ(started, 2u);
  release = true;
  ASSERT_TRUE(pinned.wait_for(10s));
  ASSERT_TRUE(spawned.wait_for(10s));
  EXPECT_NE(spawned_first, pinned_first);
  EXPECT_EQ(pinned_after, pinned_first);
}

// Each case starts a wait that would last for ever; abort must end it with operation_aborted.
TEST(TaskAbort, EndsWaitsPromptly) {
  struct Resources {
    net::local::stream_protocol::socket reader{qm::rt::io()};
    net::local::stream_protocol::socket writer{qm::rt::io()};
    net::experimental::concurrent_channel<void(error_code, int)> channel{qm::rt::io(), 0};
    Resources() { net::local::connect_pair(reader, writer); }
  };
  using Wait = std::function<net::awaitable<error_code>(Resources&)>;
  struct Case {
    const char* description;
    Wait wait;
  };
  const Case cases[] = {
      {"a timer wait",
       [](Resources&) -> net::awaitable<error_code> {
         net::steady_timer timer(co_await net::this_coro::executor, 1h);
         auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
         co_return ec;
       }},
      {"a socket read",
       [](Resources& r) -> net::awaitable<error_code> {
         char byte;
         auto [ec, n] = co_await net::async_read(r.reader, net::buffer(&byte, 1), net::as_tuple(net::use_awaitable));
         co_return ec;
       }},
      {"a channel receive",
       [](Resources& r) -> net::awaitable<error_code> {
         auto [ec, value] = co_await r.channel.async_receive(net::as_tuple(net::use_awaitable));
         co_return ec;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    Resources resources;
    std::atomic<bool> waiting{false};
    std::promise<error_code> outcome;
    std::atomic<bool> ran_past_abort{false};
    auto task = [&]() -> net::awaitable<void> {
      waiting = true;
      error_code ec = co_await c.wait(resources);
      outcome.set_value(ec);
      // Every later wait of an aborted task fails at once.
      net::steady_timer again(co_await net::this_coro::executor, 1h);
      co_await again.async_wait(net::as_tuple(net::use_awaitable));
      ran_past_abort = true;
    };
    qm::rt::TaskHandle handle = qm::rt::spawn(task());
    ASSERT_TRUE(eventually(waiting));
    EXPECT_FALSE(handle.finished());
    handle.abort();
    ASSERT_TRUE(handle.wait_for(10s));
    auto result = outcome.get_future();
    ASSERT_EQ(result.wait_for(0s), std::future_status::ready);
    EXPECT_TRUE(qm::rt::is_abort(result.get()));
    EXPECT_FALSE(ran_past_abort);
  }
}

TEST(TaskAbort, BeforeStartTheBodyNeverRuns) {
  net::io_context context;
  bool ran = false;
  auto task = [&]() -> net::awaitable<void> {
    ran = true;
    co_return;
  };
  qm::rt::TaskHandle handle = qm::rt::spawn_on(context.get_executor(), task());
  handle.abort();
  handle.abort();  // twice is harmless
  context.run();
  EXPECT_FALSE(ran);
  EXPECT_TRUE(handle.finished());
}

TEST(TaskAbort, FinishedTaskAndEmptyHandle) {
  net::io_context context;
  int steps = 0;
  auto task = [&]() -> net::awaitable<void> {
    ++steps;
    co_return;
  };
  qm::rt::TaskHandle handle = qm::rt::spawn_on(context.get_executor(), task());
  EXPECT_FALSE(handle.finished());
  context.run();
  EXPECT_EQ(steps, 1);
  EXPECT_TRUE(handle.finished());
  handle.abort();  // after the end: nothing happens
  context.restart();
  context.run();
  qm::rt::TaskHandle empty;
  empty.abort();
  EXPECT_TRUE(empty.finished());
}

// Waits raced with `a || b` that all end with the abort come out bundled (asio's multiple_exceptions): that is still
// the quiet ending of an aborted task, while a bundle that starts with any other error ends the process. Both are
// thrown as the race throws them, since whether a real race ends bundled depends on timing.
TEST(TaskAbort, BundledErrorsOfRacingWaitsAreJudgedByTheFirst) {
  struct Case {
    const char* description;
    std::exception_ptr first;
    int exit_code;
    const char* output;
  };
  const Case cases[] = {
      {"every racing wait ended with the abort",
       std::make_exception_ptr(boost::system::system_error(net::error::operation_aborted)), 0, ""},
      {"the first error is another one", std::make_exception_ptr(std::logic_error("broken invariant")), 134,
       "a task ended with an uncaught error: broken invariant"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EXIT(
        {
          net::io_context context;
          auto task = [first = c.first]() -> net::awaitable<void> {
            throw net::multiple_exceptions(first);
            co_return;
          };
          qm::rt::spawn_on(context.get_executor(), task());
          context.run();
          std::_Exit(0);
        },
        testing::ExitedWithCode(c.exit_code), c.output);
  }
}

TEST(TaskAbort, AnEscapedExceptionEndsTheProcess) {
  EXPECT_EXIT(
      {
        net::io_context context;
        auto task = []() -> net::awaitable<void> {
          throw std::logic_error("broken invariant");
          co_return;
        };
        qm::rt::spawn_on(context.get_executor(), task());
        context.run();
        std::_Exit(0);
      },
      testing::ExitedWithCode(134), "a task ended with an uncaught error: broken invariant");
}

}  // namespace
