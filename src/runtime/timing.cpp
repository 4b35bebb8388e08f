#include "runtime/timing.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace qm::rt {

namespace {

// A failed write, or no standard error at all, loses the line silently.
void write_to_stderr(std::string_view line) {
  while (!line.empty()) {
    ssize_t n = ::write(STDERR_FILENO, line.data(), line.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    line.remove_prefix(static_cast<std::size_t>(n));
  }
}

}  // namespace

TimingLog::TimingLog() : TimingLog(Seams{[] { return Clock::now(); }, write_to_stderr}) {}

TimingLog::TimingLog(Seams seams) : seams_(std::move(seams)) {}

void TimingLog::record_launch_instant() {
  std::call_once(launch_once_, [this] {
    launch_ = seams_.now();
    launch_set_.store(true, std::memory_order_release);
  });
}

void TimingLog::log(std::string_view label) {
  // Read on every call: the variable may be set or cleared while the program runs.
  if (std::getenv("QUILLMARSH_TIMING") == nullptr) return;
  std::lock_guard lock(mutex_);
  if (std::find(reported_.begin(), reported_.end(), label) != reported_.end()) return;
  reported_.emplace_back(label);
  if (!launch_set_.load(std::memory_order_acquire)) return;
  auto elapsed = std::max(seams_.now() - launch_, Clock::duration::zero());
  auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  std::string line = "[timing] ";
  line += label;
  line += ": " + std::to_string(millis) + " ms after launch\n";
  seams_.write(line);
}

TimingLog& process_timing_log() {
  static TimingLog* log = new TimingLog;  // never destroyed: reports may come from threads at exit
  return *log;
}

void record_launch_instant() { process_timing_log().record_launch_instant(); }

void log_timing(std::string_view label) { process_timing_log().log(label); }

}  // namespace qm::rt
