/*
 * Checks the timing log: one line per label, giving the whole milliseconds since a recorded launch
 * instant, written while an environment variable is present. Most cases go through a fixture that
 * replaces the clock and the output, so a test records the launch, moves the clock by hand, logs
 * labels and compares the captured lines. The variable belongs to the whole process and is
 * consulted at each call, so the tests set or remove it themselves before logging. The last test
 * uses the process-wide log and has to run in a child process, because that log writes to standard
 * error.
 */
#include "runtime/timing.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using qm::rt::TimingLog;
using namespace std::chrono_literals;

// A log with a hand-moved clock and a captured output; QUILLMARSH_TIMING is set or removed per case.
struct TimingFixture {
  // Starts 10 s after the epoch, which leaves room for a reading earlier than the launch.
  TimingLog::Clock::time_point now{TimingLog::Clock::time_point{} + 10s};
  std::mutex mutex;
  std::vector<std::string> lines;
  // Both seams hold a pointer to this fixture, so it must stay where it was built. The log is
  // declared last, so the members that the seams use exist before it and outlive it.
  TimingLog log{TimingLog::Seams{[this] { return now; },
                                 [this](std::string_view line) {
                                   // The two-thread test can reach this point from either thread,
                                   // and appending to the vector is not atomic.
                                   std::lock_guard lock(mutex);
                                   lines.emplace_back(line);
                                 }}};
};

// An absent optional removes the variable, whereas an empty string sets it to an empty value; the
// log treats the two differently.
void set_variable(const std::optional<std::string>& value) {
  if (value) ::setenv("QUILLMARSH_TIMING", value->c_str(), 1);
  else ::unsetenv("QUILLMARSH_TIMING");
}

TEST(TimingLog, Lines) {
  struct Report {
    std::chrono::microseconds after_launch;
    std::string label;
  };
  struct Case {
    const char* description;
    std::optional<std::string> variable;
    bool launched;
    std::vector<Report> reports;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"absent: nothing is written", std::nullopt, true, {{5ms, "first table loaded"}}, {}},
      {"empty value counts as set",
       "",
       true,
       {{5ms, "first table loaded"}},
       {"[timing] first table loaded: 5 ms after launch\n"}},
      {"any value counts",
       "0",
       true,
       {{0ms, "first cluster reachable"}},
       {"[timing] first cluster reachable: 0 ms after launch\n"}},
      {"milliseconds are truncated",
       "1",
       true,
       {{1999999us, "first table loaded"}},
       {"[timing] first table loaded: 1999 ms after launch\n"}},
      {"a label reported twice gives one line",
       "1",
       true,
       {{1ms, "first table loaded"}, {2ms, "first table loaded"}},
       {"[timing] first table loaded: 1 ms after launch\n"}},
      {"two labels in the order first reported",
       "1",
       true,
       {{7ms, "first cluster reachable"}, {9ms, "first table loaded"}, {12ms, "first cluster reachable"}},
       {"[timing] first cluster reachable: 7 ms after launch\n", "[timing] first table loaded: 9 ms after launch\n"}},
      {"a clock reading before the launch counts as zero",
       "1",
       true,
       {{-3ms, "early"}},
       {"[timing] early: 0 ms after launch\n"}},
      {"labels are compared byte for byte",
       "1",
       true,
       {{1ms, "Label"}, {2ms, "label"}},
       {"[timing] Label: 1 ms after launch\n", "[timing] label: 2 ms after launch\n"}},
      {"no launch instant: the label counts but nothing is written", "1", false, {{1ms, "first table loaded"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    set_variable(c.variable);
    TimingFixture f;
    // The offsets count from this fixed instant and not from the preceding report: 7 ms, 9 ms and
    // 12 ms in one case are three distances from the launch.
    const auto launch = f.now;
    if (c.launched) f.log.record_launch_instant();
    for (const auto& report : c.reports) {
      f.now = launch + report.after_launch;
      f.log.log(report.label);
    }
    EXPECT_EQ(f.lines, c.expected);
  }
  ::unsetenv("QUILLMARSH_TIMING");
}

TEST(TimingLog, VariableIsReadOnEveryCall) {
  TimingFixture f;
  f.log.record_launch_instant();
  ::unsetenv("QUILLMARSH_TIMING");
  f.log.log("first table loaded");
  ::setenv("QUILLMARSH_TIMING", "1", 1);
  f.log.log("first table loaded");  // not recorded while absent, so it is written now
  ::unsetenv("QUILLMARSH_TIMING");
  // The clock is not moved in this test, hence 0 ms. A single line shows that the first call left
  // no trace of the label.
  EXPECT_EQ(f.lines, std::vector<std::string>{"[timing] first table loaded: 0 ms after launch\n"});
}

TEST(TimingLog, LaunchInstantIsSetOnce) {
  ::setenv("QUILLMARSH_TIMING", "1", 1);
  TimingFixture f;
  const auto launch = f.now;
  f.log.record_launch_instant();
  f.now = launch + 40ms;
  f.log.record_launch_instant();
  f.now = launch + 50ms;
  // The clock stands 50 ms after the first recording and 10 ms after the second, so a replaced
  // launch instant would show up as 10 ms.
  f.log.log("x");
  ::unsetenv("QUILLMARSH_TIMING");
  EXPECT_EQ(f.lines, std::vector<std::string>{"[timing] x: 50 ms after launch\n"});
}

TEST(TimingLog, TwoThreadsAtOnceGiveOneLine) {
  ::setenv("QUILLMARSH_TIMING", "1", 1);
  // Each round needs a new log, because a label that has been written once stays silent
  // afterwards. Repeating gives the two calls more chances to overlap.
  for (int round = 0; round < 50; ++round) {
    TimingFixture f;
    f.log.record_launch_instant();
    // Holds both threads until both have been created; otherwise the first could finish its call
    // before the second exists.
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
      threads.emplace_back([&] {
        while (!go) std::this_thread::yield();
        f.log.log("first cluster reachable");
      });
    }
    go = true;
    for (auto& thread : threads) thread.join();
    ASSERT_EQ(f.lines.size(), 1u) << "round " << round;
  }
  ::unsetenv("QUILLMARSH_TIMING");
}

TEST(TimingLog, ProcessLogWritesToStandardError) {
  // The child calls exit(): a child forked from this process would run the exit handlers of runtime pieces whose
  // threads it does not have (earlier tests of this executable start them), so it starts afresh instead.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The label is reported twice, yet the anchored pattern leaves room for one line, so the second
  // report must add nothing. The number is left open because the real clock is used.
  EXPECT_EXIT(
      {
        ::setenv("QUILLMARSH_TIMING", "", 1);
        qm::rt::record_launch_instant();
        qm::rt::log_timing("first table loaded");
        qm::rt::log_timing("first table loaded");
        std::exit(0);
      },
      testing::ExitedWithCode(0), "^\\[timing\\] first table loaded: [0-9]+ ms after launch\n$");
}

}  // namespace
