// The usage history on explicit times: the fine ring of the hour, the coarse ring of the day with its minute
// spacing, the boundaries at exactly one hour and one day, repeated and older samples, the cap of a ring fed far
// faster than the poll, the busiest pods and the prune; and the reading of one PodMetrics item.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "metrics/usage_history.hpp"

namespace qm::metrics {
namespace {

namespace json = boost::json;

constexpr std::int64_t hour = 3'600'000;
constexpr std::int64_t day = 86'400'000;

std::vector<std::int64_t> times(const UsageHistory& history,
                                std::int64_t cutoff = std::numeric_limits<std::int64_t>::min()) {
  std::vector<std::int64_t> out;
  auto view = history.read("c", "ns", "pod", cutoff);
  if (!view) return out;
  for (const UsageSample& s : view->samples) out.push_back(s.t);
  return out;
}

void record(UsageHistory& history, std::int64_t t, float cpu = 1.0f, std::string pod = "pod",
            std::string context = "c") {
  record_usage_sample(history, context, "ns", pod, UsageSample{t, cpu, 2.0f}, {{"app", cpu, 2.0}});
}

TEST(UsageHistory, SamplesLeaveTheHourForTheCoarseRingAtMostOneAMinute) {
  UsageHistory history;
  for (std::int64_t t = 0; t <= hour; t += 15'000) record(history, t);
  auto all = times(history);
  ASSERT_EQ(all.size(), 241u) << "every sample of the hour, the one exactly an hour old included";
  EXPECT_EQ(all.front(), 0);

  record(history, hour + 15'000);  // 3,615,000: the sample at 0 is now older than the hour
  all = times(history);
  EXPECT_EQ(all.front(), 0) << "moved to the empty coarse ring";
  EXPECT_EQ(all[1], 15'000);
  record(history, hour + 30'000);  // the sample at 15,000 leaves: 15 s after the newest coarse one, dropped
  all = times(history);
  EXPECT_EQ(all[0], 0);
  EXPECT_EQ(all[1], 30'000);
  record(history, hour + 45'000);  // 30,000 leaves: dropped
  record(history, hour + 60'000);  // 45,000 leaves: dropped
  record(history, hour + 75'000);  // 60,000 leaves: a minute after 0, kept
  all = times(history);
  EXPECT_EQ((std::vector<std::int64_t>{all[0], all[1], all[2]}), (std::vector<std::int64_t>{0, 60'000, 75'000}));
  EXPECT_EQ(all.size(), 2u + 241u);
}

TEST(UsageHistory, ACoarseSampleExactlyADayOldStaysAndOneMillisecondMoreGoes) {
  UsageHistory history;
  record(history, 0);
  record(history, day);  // 0 leaves the hour for the coarse ring, exactly a day older than the new sample
  EXPECT_EQ(times(history), (std::vector<std::int64_t>{0, day}));
  record(history, day + 1);
  EXPECT_EQ(times(history), (std::vector<std::int64_t>{day, day + 1}));
}

TEST(UsageHistory, ARepeatedOrOlderSampleIsIgnoredButItsContainersCount) {
  UsageHistory history;
  record_usage_sample(history, "c", "ns", "pod", UsageSample{1000, 1.0f, 1.0f}, {{"a", 1.0, 1.0}});
  struct Case {
    const char* description;
    std::int64_t t;
  };
  const Case cases[] = {{"the same time", 1000}, {"an older time", 999}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    record_usage_sample(history, "c", "ns", "pod", UsageSample{c.t, 9.0f, 9.0f}, {{c.description, 9.0, 9.0}});
    auto view = history.read("c", "ns", "pod", 0);
    ASSERT_TRUE(view);
    ASSERT_EQ(view->samples.size(), 1u);
    EXPECT_EQ(view->samples[0], (UsageSample{1000, 1.0f, 1.0f}));
    ASSERT_EQ(view->containers.size(), 1u);
    EXPECT_EQ(view->containers[0].name, c.description);
  }
}

// The fine ring keeps its newest samples up to four times its size; those that leave it early go to the coarse ring
// at one a minute, as aged ones do, so that the day's history has no gap.
TEST(UsageHistory, ARingFedFarFasterThanThePollKeepsItsNewestSamplesAndHandsTheOthersToTheDay) {
  UsageHistory history;
  // One sample a second for an hour: 3,601 samples in the hour, far more than the 241 of a 15 s poll.
  for (std::int64_t t = 0; t <= hour; t += 1000) record(history, t);
  const std::int64_t oldest_fine = hour - (4 * fine_nominal - 1) * 1000;
  std::vector<std::int64_t> expected;
  for (std::int64_t t = 0; t < oldest_fine; t += 60'000) expected.push_back(t);
  const auto coarse = expected.size();
  for (std::int64_t t = oldest_fine; t <= hour; t += 1000) expected.push_back(t);
  EXPECT_EQ(times(history), expected);
  EXPECT_EQ(expected.size() - coarse, 4u * fine_nominal);
}

TEST(UsageHistory, TimesStayExactOverWeeksOfSamplesAndBeforeTheEpoch) {
  UsageHistory history;
  // A sample every 12 hours for 30 days: the entry outlives the 24.8 days a stored offset can span.
  const std::int64_t start = 1'750'000'000'000;
  std::int64_t t = start;
  for (; t <= start + 30 * day; t += 12 * hour) record(history, t);
  t -= 12 * hour;
  EXPECT_EQ(times(history), (std::vector<std::int64_t>{t - day, t - 12 * hour, t}));

  UsageHistory early;
  record(early, -5);
  record(early, 10);
  EXPECT_EQ(times(early), (std::vector<std::int64_t>{-5, 10}));
}

TEST(UsageHistory, AWindowTakesCoarseThenFineSamplesNotOlderThanItsCutoff) {
  UsageHistory history;
  for (std::int64_t t = 0; t <= 3 * hour; t += 15'000) record(history, t);
  const std::int64_t now = 3 * hour;
  const auto window = times(history, now - 7'200'000);
  ASSERT_FALSE(window.empty());
  EXPECT_GE(window.front(), now - 7'200'000);
  std::size_t coarse = 0;
  for (std::size_t i = 1; i < window.size(); ++i) {
    ASSERT_LT(window[i - 1], window[i]);
    if (window[i] < now - hour) {
      ++coarse;
      EXPECT_GE(window[i] - window[i - 1], 60'000) << "coarse samples a minute apart";
    }
  }
  EXPECT_GT(coarse, 50u);
  const auto last_hour = times(history, now - hour);
  EXPECT_EQ(last_hour.size(), 241u) << "no coarse sample in a window of one hour";
}

TEST(UsageHistory, TheBusiestPodsAreTheSixGreatestCpuOfTheContextSampledWithinAMinute) {
  UsageHistory history;
  const std::int64_t now = 10'000'000;
  const float cpus[] = {0.5f, 2.0f, 1.0f, 0.25f, 3.0f, 0.75f, 1.5f};
  for (int i = 0; i < 7; ++i) record(history, now - 30'000, cpus[i], "p" + std::to_string(i));
  record(history, now - 61'000, 100.0f, "stale");
  record(history, now - 60'000, 0.1f, "just-in-time");
  record(history, now, 50.0f, "elsewhere", "other-context");
  auto top = select_top_pods(history, "c", now);
  ASSERT_EQ(top.size(), 6u);
  std::vector<double> shown;
  for (const TopPod& pod : top) shown.push_back(pod.cpu);
  EXPECT_EQ(shown, (std::vector<double>{3.0, 2.0, 1.5, 1.0, 0.75, 0.5}));
  EXPECT_EQ(top[0].name, "p4");
  EXPECT_EQ(top[0].namespace_, "ns");

  UsageHistory few;
  record(few, now, 0.1f, "a");
  record(few, now, std::numeric_limits<float>::quiet_NaN(), "nan");
  record(few, now, std::numeric_limits<float>::infinity(), "inf");
  top = select_top_pods(few, "c", now);
  ASSERT_EQ(top.size(), 3u);
  EXPECT_EQ(top[0].name, "nan") << "not-a-number sorts above infinity";
  EXPECT_EQ(top[1].name, "inf");
  EXPECT_EQ(top[2].cpu, 0.10000000149011612) << "widened exactly from 32 bits";
}

TEST(UsageHistory, ThePruneRemovesEntriesOfEveryContextIdleBeforeTheCutoff) {
  UsageHistory history;
  record(history, 1000, 1.0f, "old", "a");
  record(history, 5000, 1.0f, "recent", "b");
  record(history, 4999, 1.0f, "just-before", "a");
  history.prune(5000);
  EXPECT_EQ(history.entries(), 1u);
  EXPECT_TRUE(history.newest_sample_ms("b", "ns", "recent"));
  EXPECT_FALSE(history.newest_sample_ms("a", "ns", "old"));
}

TEST(PodMetricsItems, ContainersAreReadInOrderAndSummed) {
  struct Case {
    const char* description;
    const char* item;
    std::vector<ContainerUsage> containers;
    double cpu;
    double mem;
  };
  const Case cases[] = {
      {"two containers",
       R"({"metadata":{"name":"web","namespace":"shop"},"containers":[
            {"name":"app","usage":{"cpu":"250m","memory":"128Mi"}},{"name":"side","usage":{"cpu":"12345678n","memory":"1Ki"}}]})",
       {{"app", 0.25, 134217728.0}, {"side", 0.012345678, 1024.0}},
       0.25 + 0.012345678,
       134217728.0 + 1024.0},
      {"no containers member", R"({"metadata":{"name":"web","namespace":"shop"}})", {}, 0.0, 0.0},
      {"a container without usage, and one with a number for a quantity",
       R"({"containers":[{"name":"a"},{"name":5,"usage":{"cpu":1,"memory":"x"}}]})",
       {{"a", 0, 0}, {"", 0, 0}},
       0.0,
       0.0},
      {"containers that is no array", R"({"containers":{"name":"a"}})", {}, 0.0, 0.0},
      {"an item that is no object", "[1,2]", {}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    PodMetricsUsage usage = pod_metrics_from_item(json::parse(c.item));
    EXPECT_EQ(usage.containers, c.containers);
    EXPECT_EQ(usage.cpu, c.cpu);
    EXPECT_EQ(usage.mem, c.mem);
  }
  PodMetricsUsage named = pod_metrics_from_item(json::parse(cases[0].item));
  EXPECT_EQ(named.namespace_, "shop");
  EXPECT_EQ(named.name, "web");
  PodMetricsUsage infinite =
      pod_metrics_from_item(json::parse(R"({"containers":[{"usage":{"cpu":"inf"}},{"usage":{"cpu":"1"}}]})"));
  EXPECT_TRUE(std::isinf(infinite.cpu));
}

TEST(UsageSamples, SumsBeyondTheRangeOf32BitsBecomeInfinite) {
  struct Case {
    const char* description;
    double sum;
    float sample;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"a tenth: the nearest float", 0.1, 0.1f},
      {"a server's 1e300 bytes", 1e300, inf},
      {"its negative", -1e300, -inf},
      {"just above the largest float still rounds to it", 3.4028235e38, std::numeric_limits<float>::max()},
      {"infinity stays", std::numeric_limits<double>::infinity(), inf},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(narrow_to_sample(c.sum), c.sample);
  }
  EXPECT_TRUE(std::isnan(narrow_to_sample(std::numeric_limits<double>::quiet_NaN())));
}

}  // namespace
}  // namespace qm::metrics
