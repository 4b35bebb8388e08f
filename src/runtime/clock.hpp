#pragma once
// The monotonic clock and timers behind every back-off, batching tick and time-out, injectable so that tests
// move time by hand instead of sleeping.
#include <boost/asio/awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace qm::rt {

class Clock {
 public:
  using duration = std::chrono::steady_clock::duration;
  using time_point = std::chrono::steady_clock::time_point;

  virtual ~Clock() = default;
  virtual time_point now() const = 0;
  // Completes when `delay` has passed on this clock (at once for a delay of zero or less). The result is
  // operation_aborted when the waiting task was aborted first.
  virtual boost::asio::awaitable<boost::system::error_code> sleep_for(duration delay) = 0;
};

// The real monotonic clock (std::chrono::steady_clock with Asio timers).
Clock& steady_clock();

// A clock that moves only when told to. Sleepers wake on the advance() that reaches their deadline: the wake is
// posted to the sleeper's executor, so a test that runs its own io_context sees it on its next poll().
class ManualClock final : public Clock {
 public:
  ManualClock();
  ~ManualClock() override;

  time_point now() const override;
  boost::asio::awaitable<boost::system::error_code> sleep_for(duration delay) override;

  // Moves the clock forward and wakes every sleeper whose deadline is reached, earliest first.
  void advance(duration step);
  // Sleepers still waiting.
  std::size_t sleepers() const;

  struct Sleeper;

 private:
  mutable std::mutex mutex_;
  time_point now_;
  std::vector<std::shared_ptr<Sleeper>> sleepers_;
};

}  // namespace qm::rt
