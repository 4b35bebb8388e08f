/*
 * Checks both clocks through coroutines that leave their results in locals the test reads
 * afterwards. The manual cases run on a private io_context driven by the test thread: spawn, poll
 * until the coroutine is suspended in its sleep, move the clock, then poll again so that the woken
 * coroutine can run. Nothing runs between polls, so the expectations need no locks or waits. The
 * steady case calls run instead, which blocks until the sleeping task has ended.
 */
#include "runtime/clock.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>

#include <string>
#include <vector>

#include "runtime/runtime.hpp"

namespace {

namespace net = boost::asio;
using namespace std::chrono_literals;
using boost::system::error_code;

TEST(ManualClock, SleepersWakeOnlyWhenTimeIsAdvanced) {
  net::io_context context;
  qm::rt::ManualClock clock;
  const auto start = clock.now();
  int ticks = 0;
  auto ticker = [&]() -> net::awaitable<void> {
    for (int i = 0; i < 3; ++i) {
      error_code ec = co_await clock.sleep_for(1s);
      if (ec) co_return;
      ++ticks;
    }
  };
  qm::rt::spawn_on(context.get_executor(), ticker());
  context.poll();
  EXPECT_EQ(clock.sleepers(), 1u);
  // This leaves the 1 s deadline 1 ms away, so the poll resumes nothing. The next step lands
  // exactly on it, which shows that a deadline equal to the current time is due.
  clock.advance(999ms);
  context.poll();
  EXPECT_EQ(ticks, 0);
  clock.advance(1ms);
  context.poll();
  EXPECT_EQ(ticks, 1);
  // One long step wakes the sleeper that is waiting then; the next sleep starts from the new time.
  clock.advance(5s);
  context.poll();
  EXPECT_EQ(ticks, 2);
  EXPECT_EQ(clock.now() - start, 6s);
}

TEST(ManualClock, EarliestDeadlineWakesFirst) {
  net::io_context context;
  qm::rt::ManualClock clock;
  std::vector<std::string> order;
  auto sleeper = [&](std::chrono::milliseconds delay, std::string name) -> net::awaitable<void> {
    co_await clock.sleep_for(delay);
    order.push_back(std::move(name));
  };
  qm::rt::spawn_on(context.get_executor(), sleeper(300ms, "late"));
  qm::rt::spawn_on(context.get_executor(), sleeper(100ms, "early"));
  qm::rt::spawn_on(context.get_executor(), sleeper(0ms, "now"));
  context.poll();
  EXPECT_EQ(order, std::vector<std::string>{"now"});
  // One step passes both the 100 ms and the 300 ms deadline. The sleeper named "late" was spawned
  // first, so the order below can come from the deadlines but not from the order of spawning.
  clock.advance(1s);
  context.poll();
  EXPECT_EQ(order, (std::vector<std::string>{"now", "early", "late"}));
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(ManualClock, AbortEndsASleep) {
  net::io_context context;
  qm::rt::ManualClock clock;
  std::optional<error_code> result;
  auto sleeper = [&]() -> net::awaitable<void> { result = co_await clock.sleep_for(1h); };
  qm::rt::TaskHandle handle = qm::rt::spawn_on(context.get_executor(), sleeper());
  context.poll();
  handle.abort();
  context.poll();
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(*result, net::error::operation_aborted);
  EXPECT_TRUE(handle.finished());
  EXPECT_EQ(clock.sleepers(), 0u);
}

TEST(SteadyClock, SleepsOnTheRealClock) {
  net::io_context context;
  auto& clock = qm::rt::steady_clock();
  const auto before = clock.now();
  std::optional<error_code> result;
  auto sleeper = [&]() -> net::awaitable<void> { result = co_await clock.sleep_for(1ms); };
  qm::rt::spawn_on(context.get_executor(), sleeper());
  context.run();
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(*result);
  EXPECT_GE(clock.now() - before, 1ms);
}

}  // namespace
