#pragma once
// The launch instant and the optional timing lines on standard error ("[timing] {label}: {ms} ms after launch"),
// written while QUILLMARSH_TIMING is set, once per label per process.
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace qm::rt {

class TimingLog {
 public:
  using Clock = std::chrono::steady_clock;
  // The seams a test replaces: the monotonic clock and the line writer.
  struct Seams {
    std::function<Clock::time_point()> now;
    std::function<void(std::string_view line)> write;
  };

  TimingLog();  // the real clock and standard error
  explicit TimingLog(Seams seams);

  // Sets the launch instant to now, unless it is already set.
  void record_launch_instant();
  // Writes the label's line, once per label, while QUILLMARSH_TIMING is set (any value, the empty one too).
  void log(std::string_view label);

 private:
  Seams seams_;
  std::once_flag launch_once_;
  std::atomic<bool> launch_set_{false};
  Clock::time_point launch_;
  std::mutex mutex_;
  std::vector<std::string> reported_;  // guarded by mutex_
};

// The process's timing log.
TimingLog& process_timing_log();
void record_launch_instant();
void log_timing(std::string_view label);

}  // namespace qm::rt
