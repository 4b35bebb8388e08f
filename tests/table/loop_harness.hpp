#pragma once
// Runs the list-and-watch loop as a task on the runtime, on a manual clock, and collects what it sends.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "table/table_loop.hpp"

namespace qm::test {

// An update as a short text: "start", "done", "upsert {uid}", "delete {uid}", "failed {text}".
inline std::string brief(const table::TableUpdate& update) {
  struct {
    std::string operator()(const table::ListStart&) const { return "start"; }
    std::string operator()(const table::ListDone&) const { return "done"; }
    std::string operator()(const table::Upsert& u) const { return "upsert " + u.row.uid; }
    std::string operator()(const table::Delete& d) const { return "delete " + d.uid; }
    std::string operator()(const table::Failed& f) const { return "failed " + f.message; }
  } visitor;
  return std::visit(visitor, update);
}

// Polls `done` until it holds or `limit` of real time passed (network answers take real time).
inline bool eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

class LoopRun {
 public:
  using Body = std::function<boost::asio::awaitable<void>(table::UpdateChannel&)>;

  // `body` runs the loop (or the watcher) against the channel; `receive` false leaves the channel unread.
  explicit LoopRun(Body body) : shared_(std::make_shared<Shared>()) {
    task_ = rt::spawn(run(shared_, std::move(body)));
  }
  LoopRun(table::LoopInputs inputs, rt::Clock& clock)
      : LoopRun([inputs = std::move(inputs), &clock](table::UpdateChannel& out) {
          return table::run_table_loop(inputs, clock, out);
        }) {}
  ~LoopRun() {
    task_.abort();
    EXPECT_TRUE(task_.wait_for(std::chrono::seconds(10))) << "the loop ends when its task is aborted";
  }

  std::vector<std::string> updates() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->updates;
  }
  std::vector<table::TableUpdate> raw_updates() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->raw;
  }
  std::size_t count(std::string_view prefix) const {
    std::size_t n = 0;
    for (const auto& u : updates()) n += u.starts_with(prefix);
    return n;
  }
  bool finished() const { return task_.finished(); }
  const rt::TaskHandle& task() const { return task_; }

 private:
  struct Shared {
    mutable std::mutex mutex;
    std::vector<std::string> updates;
    std::vector<table::TableUpdate> raw;
  };

  static boost::asio::awaitable<void> collect(std::shared_ptr<Shared> shared, table::UpdateChannel& channel) {
    for (;;) {
      auto [ec, update] = co_await channel.async_receive(boost::asio::as_tuple(boost::asio::use_awaitable));
      if (ec) co_return;
      std::lock_guard lock(shared->mutex);
      shared->updates.push_back(brief(update));
      shared->raw.push_back(std::move(update));
    }
  }

  static boost::asio::awaitable<void> run(std::shared_ptr<Shared> shared, Body body) {
    using namespace boost::asio::experimental::awaitable_operators;
    table::UpdateChannel channel(co_await boost::asio::this_coro::executor, table::update_channel_capacity);
    co_await (body(channel) || collect(shared, channel));
  }

  std::shared_ptr<Shared> shared_;
  rt::TaskHandle task_;
};

// Checks that the loop is asleep for exactly `delay`: still asleep just before, and going on at it. `progress`
// counts what the loop does after waking (for example the requests the server saw).
inline void expect_sleep(rt::ManualClock& clock, rt::Clock::duration delay,
                         const std::function<std::size_t()>& progress) {
  using namespace std::chrono_literals;
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; })) << "the loop sleeps";
  const auto before = progress();
  clock.advance(delay - 1ms);
  std::this_thread::sleep_for(30ms);  // a wrongly woken loop would have moved on by now
  EXPECT_EQ(progress(), before) << "still asleep 1 ms before "
                                << std::chrono::duration_cast<std::chrono::milliseconds>(delay).count() << " ms";
  clock.advance(1ms);
  EXPECT_TRUE(eventually([&] { return progress() > before; })) << "going on at the end of the sleep";
}

}  // namespace qm::test
