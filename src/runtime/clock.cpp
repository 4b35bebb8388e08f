/*
 * Provides two clocks behind one interface: one sleeps on real steady timers, the other holds its
 * time until advance() moves it. A manual sleep lists a shared Sleeper, suspends on its timer and
 * removes the entry after waking. advance() adds the step, picks the sleepers whose deadline has
 * come, marks them due and posts a cancel to each one's executor. The mutex guards the time and
 * the list, while due is atomic because it is set and read outside the lock too.
 */
#include "runtime/clock.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <algorithm>
#include <atomic>

namespace qm::rt {

namespace net = boost::asio;

namespace {

class SteadyClock final : public Clock {
 public:
  time_point now() const override { return std::chrono::steady_clock::now(); }

  net::awaitable<boost::system::error_code> sleep_for(duration delay) override {
    net::steady_timer timer(co_await net::this_coro::executor);
    timer.expires_after(delay);
    // as_tuple hands an abort back as an error code instead of throwing it.
    auto [ec] = co_await timer.async_wait(net::as_tuple(net::use_awaitable));
    co_return ec;
  }
};

}  // namespace

Clock& steady_clock() {
  static SteadyClock clock;
  return clock;
}

// A manual sleeper waits on a timer that never expires by itself; advance() cancels it after marking it due,
// which tells the wake-up apart from an abort of the task.
struct ManualClock::Sleeper {
  Sleeper(const net::any_io_executor& executor, time_point at) : timer(executor), deadline(at) {
    timer.expires_at(net::steady_timer::time_point::max());
  }
  net::steady_timer timer;
  time_point deadline;
  std::atomic<bool> due{false};
};

ManualClock::ManualClock() : now_(std::chrono::steady_clock::time_point{} + std::chrono::hours(1)) {}

ManualClock::~ManualClock() = default;

Clock::time_point ManualClock::now() const {
  std::lock_guard lock(mutex_);
  return now_;
}

std::size_t ManualClock::sleepers() const {
  std::lock_guard lock(mutex_);
  return sleepers_.size();
}

net::awaitable<boost::system::error_code> ManualClock::sleep_for(duration delay) {
  if (delay <= duration::zero()) co_return boost::system::error_code{};
  const net::any_io_executor executor = co_await net::this_coro::executor;
  std::shared_ptr<Sleeper> sleeper;
  {
    // The deadline is taken and the sleeper listed under one lock, so an advance() cannot slip in
    // between and be missed.
    std::lock_guard lock(mutex_);
    sleeper = std::make_shared<Sleeper>(executor, now_ + delay);
    sleepers_.push_back(sleeper);
  }
  co_await sleeper->timer.async_wait(net::as_tuple(net::use_awaitable));
  {
    std::lock_guard lock(mutex_);
    std::erase(sleepers_, sleeper);
  }
  if (sleeper->due) co_return boost::system::error_code{};
  co_return net::error::operation_aborted;
}

void ManualClock::advance(duration step) {
  std::vector<std::shared_ptr<Sleeper>> woken;
  {
    std::lock_guard lock(mutex_);
    now_ += step;
    for (auto& sleeper : sleepers_) {
      // A sleeper already due may stay listed until its coroutine resumes; skipping it avoids a
      // second wake-up.
      if (sleeper->deadline <= now_ && !sleeper->due) woken.push_back(sleeper);
    }
  }
  // Wake-ups are posted in deadline order, and sleepers with equal deadlines keep the order they
  // were listed in.
  std::stable_sort(woken.begin(), woken.end(), [](auto& a, auto& b) { return a->deadline < b->deadline; });
  for (auto& sleeper : woken) {
    sleeper->due = true;
    // The timer belongs to the sleeper's executor: cancel it there, not from this thread.
    net::post(sleeper->timer.get_executor(), [sleeper] { sleeper->timer.cancel(); });
  }
}

}  // namespace qm::rt
