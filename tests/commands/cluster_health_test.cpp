// The cluster summary and the cluster issues: their pure parts as tables of cases, and the commands against the
// simulator's "health" scenario (every error state of pods, nodes and jobs, near misses, more than 50 issues), with
// listings that fail, a cluster that never answers, and the timing line.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <future>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/fakes.hpp"
#include "commands/cluster_issues.hpp"
#include "commands/cluster_summary.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "runtime/timing.hpp"
#include "support/core_on_sim.hpp"
#include "support/recording_page.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Builds an issue with just the fields that the ordering cases need. Namespace and reason keep
// their defaults, and a `since` of nullopt stands for an issue without a time.
ClusterIssue issue(std::string kind, std::string name, std::optional<std::string> since) {
  ClusterIssue made;
  made.kind = std::move(kind);
  made.name = std::move(name);
  made.since = std::move(since);
  return made;
}

// Reduces issues to their names in order, so that a wrong order shows up as a readable list of
// names in the failure message.
std::vector<std::string> names(const std::vector<ClusterIssue>& issues) {
  std::vector<std::string> out;
  for (const ClusterIssue& i : issues) out.push_back(i.name);
  return out;
}

// order_issues sorts its argument in place and also shortens it. The small cases pin down the
// order, and the seventy issues further down pin down the cap.
TEST(ClusterIssues, OrderNodesFirstThenTimedIssuesMostRecentFirstAndCapAtFifty) {
  struct Case {
    const char* description;
    std::vector<ClusterIssue> issues;
    std::vector<std::string> order;
  };
  // Times are compared as text, not parsed: "2024-01" ranks as more recent than "2024" because it
  // is the longer of two texts with the same beginning. For full UTC timestamps of one format,
  // text order and time order agree. The cases with equal times need a stable sort.
  const Case cases[] = {
      {"a node before a pod that failed a minute ago",
       {issue("Pod", "p", "2024-05-03T08:00:00Z"), issue("Node", "n", std::nullopt)},
       {"n", "p"}},
      {"the most recent time first, a restart time counting as the pod's",
       {issue("Pod", "restarted", "2024-05-02T10:00:00Z"), issue("Pod", "created", "2024-05-03T08:00:00Z")},
       {"created", "restarted"}},
      {"a job with a time before a pod without one",
       {issue("Pod", "timeless", std::nullopt), issue("Job", "job", "2020-01-01T00:00:00Z")},
       {"job", "timeless"}},
      {"equal times keep the listing order: pod before job, pods in order",
       {issue("Pod", "p1", "2024-01-01T00:00:00Z"), issue("Pod", "p2", "2024-01-01T00:00:00Z"),
        issue("Job", "j", "2024-01-01T00:00:00Z")},
       {"p1", "p2", "j"}},
      {"a text that begins with another is greater",
       {issue("Pod", "short", "2024"), issue("Pod", "long", "2024-01")},
       {"long", "short"}},
      {"nodes keep their order among themselves",
       {issue("Node", "b", std::nullopt), issue("Node", "a", std::nullopt)},
       {"b", "a"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The case table is const and order_issues changes what it is given, so each case works on a
    // copy.
    std::vector<ClusterIssue> issues = c.issues;
    order_issues(issues);
    EXPECT_EQ(names(issues), c.order);
  }
  std::vector<ClusterIssue> seventy;
  for (int i = 0; i < 70; ++i) {
    // The seconds run from 10 to 59, so they have two digits and compare correctly as text. The
    // remainder makes the first twenty values come twice: i = 0 and i = 50 both give second 10.
    seventy.push_back(issue("Pod", "p" + std::to_string(i), "2024-01-01T00:00:" + std::to_string(10 + i % 50) + "Z"));
  }
  order_issues(seventy);
  ASSERT_EQ(seventy.size(), 50u);
  // Comparing with > makes is_sorted check for a falling order, in which equal neighbours are
  // allowed. Reading `since` without a check is fine here because each of the seventy issues was
  // given one.
  EXPECT_TRUE(
      std::is_sorted(seventy.begin(), seventy.end(), [](const auto& a, const auto& b) { return *a.since > *b.since; }));
  // Seconds 59 down to 30 once each, then 29 down to 20 twice each: the 50 greatest of the 70.
  EXPECT_EQ(*seventy.back().since, "2024-01-01T00:00:20Z");
}

// Goes through issues_json as well, so a single comparison covers the chosen fields, the order of
// the members and the nulls.
TEST(ClusterIssues, AnIssueTakesItsFieldsFromTheRowByKind) {
  TableRow pod{"u1",
               "web",
               "shop",
               "2024-01-01T00:00:00Z",
               {"0/1", "CrashLoopBackOff", "3"},
               Health::error,
               "2024-01-02T00:00:00Z"};
  // The copy keeps the pod's last restart on purpose. The expected `since` is the creation time,
  // which shows that a restart is not used for a job even when the row has one.
  TableRow job = pod;
  job.cells = {"0/1", "Failed"};
  TableRow node{"u2", "node-1", std::nullopt, "2024-01-01T00:00:00Z", {"NotReady", "worker"}, Health::error, {}};
  // The pod's reason comes from its second cell. With a single cell there is none to read, and the
  // result has to be an empty text instead of a read past the end.
  TableRow lone = pod;
  lone.cells = {"only"};
  lone.last_restart.reset();
  struct Case {
    const char* description;
    const char* kind;
    TableRow row;
    std::string json;
  };
  const Case cases[] = {
      {"a pod: the Status cell and its last restart", "Pod", pod,
       R"([{"kind":"Pod","namespace":"shop","name":"web","reason":"CrashLoopBackOff","since":"2024-01-02T00:00:00Z"}])"},
      {"a job: its creation time, never a restart", "Job", job,
       R"([{"kind":"Job","namespace":"shop","name":"web","reason":"Failed","since":"2024-01-01T00:00:00Z"}])"},
      {"a node: the first cell, no namespace, no time", "Node", node,
       R"([{"kind":"Node","namespace":null,"name":"node-1","reason":"NotReady","since":null}])"},
      {"a pod row of one cell has an empty reason and falls back to its creation time", "Pod", lone,
       R"([{"kind":"Pod","namespace":"shop","name":"web","reason":"","since":"2024-01-01T00:00:00Z"}])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(issues_json({issue_of_row(c.kind, c.row)}), c.json);
  }
  // Without issues the answer is an empty array, not null, so a reader can iterate over it in
  // either case.
  EXPECT_EQ(issues_json({}), "[]");
}

// Covers the three pure readers: pods from a page that may hold only part of the list, nodes from
// a server-made table, and nodes from a plain list for when there is no usable table.
TEST(ClusterSummary, CountsFromTheAnswersAndTheirFailures) {
  struct PodCase {
    const char* description;
    const char* page;
    std::optional<std::int64_t> pods;
  };
  // The total is the items on the page plus remainingItemCount: one item and 41 remaining give 42.
  // Counts are signed 64-bit, so 9223372036854775807 plus one item would overflow and yields no
  // count. The largest unsigned value is refused even with an empty page, because it doesn't fit
  // by itself.
  const PodCase pod_cases[] = {
      {"one item and the rest", R"({"metadata":{"remainingItemCount":41},"items":[{}]})", 42},
      {"no count sent: the page's items", R"({"metadata":{},"items":[{}]})", 1},
      {"an empty cluster", R"({"metadata":{},"items":[]})", 0},
      {"a negative count is a failed count", R"({"metadata":{"remainingItemCount":-5},"items":[{}]})", std::nullopt},
      {"a sum beyond 64 bits is a failed count",
       R"({"metadata":{"remainingItemCount":9223372036854775807},"items":[{}]})", std::nullopt},
      {"a count beyond a signed 64-bit number",
       R"({"metadata":{"remainingItemCount":18446744073709551615},"items":[]})", std::nullopt},
      {"a fraction", R"({"metadata":{"remainingItemCount":1.5},"items":[]})", std::nullopt},
      {"no items at all", R"({"metadata":{}})", std::nullopt},
  };
  for (const PodCase& c : pod_cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(pods_from_page(json::parse(c.page)), c.pods);
  }
  struct NodeCase {
    const char* description;
    const char* table;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> counted;
  };
  const std::string columns = R"("columnDefinitions":[{"name":"Name"},{"name":"Status"}])";
  // In the first case all eight entries of `rows` count as nodes, including the one that is not a
  // row and the one whose status cell is missing. Two are ready: "Ready" and
  // "Ready,SchedulingDisabled". Neither "ready" nor "Unknown, Ready" qualifies. No value means
  // that the table can't be used, which differs from a usable table with zero rows.
  const NodeCase node_cases[] = {
      {"Ready, cordoned Ready, NotReady, other cases and forms",
       R"({"columnDefinitions":[{"name":"Name"},{"name":"Status"}],"rows":[{"cells":["a","Ready"]},)"
       R"({"cells":["b","Ready,SchedulingDisabled"]},{"cells":["c","NotReady"]},{"cells":["d","ready"]},)"
       R"({"cells":["e",1]},{"cells":["f"]},"not a row",{"cells":["g","Unknown, Ready"]}]})",
       std::pair<std::uint64_t, std::uint64_t>{8, 2}},
      {"an empty rows array counts nothing and does not fall back",
       R"({"columnDefinitions":[{"name":"Status"}],"rows":[]})", std::pair<std::uint64_t, std::uint64_t>{0, 0}},
      {"the first Status column counts",
       R"({"columnDefinitions":[{"name":"Status"},{"name":"Status"}],"rows":[{"cells":["Ready","x"]}]})",
       std::pair<std::uint64_t, std::uint64_t>{1, 1}},
      {"no Status column: fall back", R"({"columnDefinitions":[{"name":"status"}],"rows":[]})", std::nullopt},
      {"a plain node list: fall back", R"({"kind":"NodeList","items":[]})", std::nullopt},
  };
  for (const NodeCase& c : node_cases) {
    SCOPED_TRACE(c.description);
    auto counted = nodes_from_table(json::parse(c.table));
    // Presence is compared first and ends the test on a mismatch, because the next line
    // dereferences the expected pair whenever a count was returned.
    ASSERT_EQ(counted.has_value(), c.counted.has_value());
    if (counted) EXPECT_EQ(std::make_pair(counted->nodes, counted->ready), *c.counted);
  }
  // Four items count as four nodes, even the one that is an empty object. One is ready: the
  // condition type must be exactly "Ready" and its status "True", so the lower-case "ready"
  // doesn't count.
  const NodeCount listed = nodes_from_list(json::parse(
      R"({"items":[{"status":{"conditions":[{"type":"Ready","status":"True"}]}},{"status":{"conditions":[{"type":"Ready","status":"False"}]}},{},{"status":{"conditions":[{"type":"ready","status":"True"}]}}]})"));
  EXPECT_EQ(listed.nodes, 4u);
  EXPECT_EQ(listed.ready, 1u);
}

TEST(ClusterSummary, TheVersionRecordIsReadStrictly) {
  struct Case {
    const char* description;
    const char* body;
    std::string version;  // or the error's start when `fails`
    std::string platform;
    bool fails = false;
  };
  // Strict applies to the body as a whole and to the two known members. Missing, null, repeated or
  // unknown members are accepted, while a wrong type or text after the closing brace fails the
  // whole record.
  const Case cases[] = {
      {"both members", R"({"major":"1","gitVersion":"v1.36.0","platform":"linux/amd64"})", "v1.36.0", "linux/amd64"},
      {"missing members read as empty", R"({"major":"1"})", "", ""},
      {"null reads as empty", R"({"gitVersion":null,"platform":"p"})", "", "p"},
      {"unknown members of any form are skipped", R"({"extra":{"a":[1]},"gitVersion":"v1"})", "v1", ""},
      {"a known member given twice keeps its last value", R"({"gitVersion":"v1","gitVersion":"v2"})", "v2", ""},
      {"white space around", " \n{\"gitVersion\":\"v1\"}\n ", "v1", ""},
      {"trailing text", R"({"gitVersion":"v1"} x)", "Error deserializing response: ", "", true},
      {"a known member that is not a text", R"({"gitVersion":1})", "Error deserializing response: ", "", true},
      {"not an object", R"(["v1"])", "Error deserializing response: ", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto record = read_version_record(c.body);
    ASSERT_EQ(record.has_value(), !c.fails);
    if (c.fails) {
      // Only the beginning of the message is compared, since the rest describes the particular
      // parse failure.
      EXPECT_TRUE(display_app_error(record.error()).starts_with(c.version)) << display_app_error(record.error());
    } else {
      EXPECT_EQ(record->git_version, c.version);
      EXPECT_EQ(record->platform, c.platform);
    }
  }
}

TEST(ClusterSummary, TheReportIsWrittenInItsOrderWithNullsForFailedCounts) {
  ClusterSummaryReport report{"v1.36.0", "linux/amd64", {NodeCount{3, 2}, 42, 5}, 7};
  EXPECT_EQ(
      summary_json(report),
      R"({"version":"v1.36.0","platform":"linux/amd64","nodes":3,"nodesReady":2,"pods":42,"namespaces":5,"latencyMs":7})");
  // Empty counts show a difference that readers of the report must know: failed node counts are
  // written as 0, while failed pod and namespace counts are written as null.
  report.counts = {};
  // The latency is a 128-bit number. Ten times the largest 64-bit value must be printed with all
  // its digits, 184467440737095516150, and not wrap around. The cast comes before the
  // multiplication so that the product itself is computed in 128 bits.
  report.latency_ms = static_cast<unsigned __int128>(std::numeric_limits<std::uint64_t>::max()) * 10;
  EXPECT_EQ(
      summary_json(report),
      R"({"version":"v1.36.0","platform":"linux/amd64","nodes":0,"nodesReady":0,"pods":null,"namespaces":null,"latencyMs":184467440737095516150})");
}

// The "health" scenario: 17 distinct failing pod states (the most recent), 40 older crash-looping pods, near misses,
// 3 failing nodes of 6 (2 Ready), 2 failing jobs of 7.
class HealthAgainstSim : public test::SimSuite {
 protected:
  // The simulator is started once and shared by the tests of this suite, which is why TearDown has
  // to undo the changes that a test makes to it.
  static void SetUpTestSuite() { start_sim({"--scenario", "health"}); }
  void TearDown() override {
    // Faults, a silent listener and table switches are put back even after a failed assertion,
    // since TearDown runs then too. Left in place, they could make a later test fail for the wrong
    // reason.
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    listen("open");
    sim().set_switches(cluster(), json::object{{"tables", json::object{}}});
  }
  // "silent": connections are taken and nothing is answered, not even the TLS handshake; "open" answers again.
  static void listen(std::string_view state) {
    sim().control("POST", "/clusters/" + cluster() + "/listener", json::object{{"state", state}});
  }
  // The suffix picks another context whose name begins with the cluster's name, such as the
  // "-restricted" one used for a user without list rights.
  std::string context_args(std::string_view suffix = "") {
    return R"({"context":")" + cluster() + std::string(suffix) + R"("})";
  }
  void fail_listing(std::string_view path) {
    // The message names the path, so when several listings fail at once the text of a rejection
    // tells which of them was reported.
    sim().arm_fault(cluster(), json::object{{"path", path},
                                            {"verb", "list"},
                                            {"status", 403},
                                            {"times", 0},
                                            {"message", "no listing of " + std::string(path)}});
  }
  // Calls a command that is expected to resolve. A fatal assertion can't be used in a function
  // that returns a value, so a rejection is recorded as a failure and a null value is returned in
  // place of the parsed answer.
  json::value call_json(const char* command, std::string_view suffix = "") {
    auto answer = app_.call(command, context_args(suffix));
    EXPECT_TRUE(answer->resolved) << answer->json;
    return answer->resolved ? json::parse(answer->json) : json::value();
  }

  // The host must be declared before the core: members are constructed in this order and destroyed
  // in reverse, and the core is given a reference to the host.
  test::PageHost host_;
  test::CoreOnSim app_{sim(), host_};
};

// The cap leaves room for every distinct failure: 3 nodes, 17 pods and 2 jobs take 22 places, and
// the remaining 28 go to some of the 40 older pods.
TEST_F(HealthAgainstSim, IssuesAreEveryErrorRowNodesFirstThenMostRecentCappedAtFifty) {
  const json::value issues = call_json("cluster_issues");
  const json::array& list = issues.as_array();
  ASSERT_EQ(list.size(), 50u);
  std::set<std::string> nodes, reasons;
  std::vector<std::string> since;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const json::object& issue = list[i].as_object();
    std::vector<std::string> keys;
    for (const auto& member : issue) keys.emplace_back(member.key());
    // Boost.JSON objects keep their members in insertion order, so this checks the written order
    // as well as the names.
    ASSERT_EQ(keys, (std::vector<std::string>{"kind", "namespace", "name", "reason", "since"}));
    const std::string name(issue.at("name").as_string());
    EXPECT_FALSE(name.starts_with("near-")) << name << " is no issue";
    // The three failing nodes must fill the first three places. Later entries are checked not to
    // be nodes, so together the two checks prove that no node comes after a pod or job.
    if (i < 3) {
      EXPECT_EQ(issue.at("kind"), "Node");
      EXPECT_TRUE(issue.at("namespace").is_null());
      EXPECT_TRUE(issue.at("since").is_null());
      nodes.insert(name + " " + std::string(issue.at("reason").as_string()));
      continue;
    }
    EXPECT_NE(issue.at("kind"), "Node");
    // as_string throws on null, so an entry after the nodes that has no time fails the test here.
    since.emplace_back(issue.at("since").as_string());
    // The bulk pods are left out of the set so that each reason expected below must come from one
    // of the distinct failures.
    if (!name.starts_with("bulk-"))
      reasons.insert(std::string(issue.at("kind").as_string()) + " " + std::string(issue.at("reason").as_string()));
  }
  EXPECT_EQ(nodes, (std::set<std::string>{"err-node-not-ready NotReady", "err-node-unknown Unknown",
                                          "err-node-not-ready-cordoned NotReady,SchedulingDisabled"}));
  // Equal times are allowed. All of these are UTC texts in one format, so falling text order means
  // most recent first.
  EXPECT_TRUE(std::is_sorted(since.begin(), since.end(), std::greater<>()));
  EXPECT_EQ(reasons,
            (std::set<std::string>{"Pod CrashLoopBackOff", "Pod ImagePullBackOff", "Pod ErrImagePull",
                                   "Pod CreateContainerConfigError", "Pod InvalidImageName", "Pod Error",
                                   "Pod OOMKilled", "Pod ExitCode:2", "Pod Signal:9", "Pod Evicted", "Pod Failed",
                                   "Pod Unknown", "Pod NotReady", "Pod Init:CrashLoopBackOff", "Pod Init:Error",
                                   "Pod Init:ExitCode:3", "Pod SchedulingGated", "Job Failed", "Job FailureTarget"}));
  // Index 3 is the first place after the nodes.
  EXPECT_EQ(list[3].at("name"), "err-crash-loop") << "its restart half an hour ago is the most recent time";
}

TEST_F(HealthAgainstSim, FailedListingsContributeNothingUntilAllThreeFail) {
  struct Case {
    const char* description;
    std::vector<std::string> failing;
    std::set<std::string> kinds;  // of the answer, or empty when it is the pod listing's error
  };
  const Case cases[] = {
      {"no permission to list jobs", {"/apis/batch/v1/jobs"}, {"Pod", "Node"}},
      {"nodes and jobs fail", {"/api/v1/nodes", "/apis/batch/v1/jobs"}, {"Pod"}},
      {"pods fail", {"/api/v1/pods"}, {"Node", "Job"}},
      {"all three fail", {"/api/v1/pods", "/api/v1/nodes", "/apis/batch/v1/jobs"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Faults from the previous case would otherwise add up, and the later cases would see more
    // failing listings than they name.
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    for (const std::string& path : c.failing) fail_listing(path);
    auto answer = app_.call("cluster_issues", context_args());
    // When all three listings fail, the command rejects with the pod listing's error. The expected
    // text combines the fault's message with "Forbidden", the reason that goes with status 403.
    if (c.kinds.empty()) {
      EXPECT_FALSE(answer->resolved);
      EXPECT_EQ(app::testing::rejection_text(*answer), "no listing of /api/v1/pods (Forbidden)");
      continue;
    }
    ASSERT_TRUE(answer->resolved) << answer->json;
    std::set<std::string> kinds;
    const json::value issues = json::parse(answer->json);
    // A set of kinds is enough here: it shows which listings contributed, while the test above
    // checks the entries themselves.
    for (const json::value& issue : issues.as_array()) kinds.emplace(issue.at("kind").as_string());
    EXPECT_EQ(kinds, c.kinds);
  }
}

// Two answers of cluster_issues name the same issues. A restart time is taken from the clock when its row is built,
// so two answers a few seconds apart may give it a few seconds apart, and issues of nearly the same time may then
// change places.
::testing::AssertionResult same_issues(const json::value& a, const json::value& b) {
  // Turns an answer into a map from the issue without its time to that time in seconds. Taking
  // `since` out of the key lets the same issue match in both answers when only its time has moved,
  // and the map's order removes any difference in place.
  auto by_issue = [](const json::value& issues) {
    std::map<std::string, std::optional<std::int64_t>> out;
    for (const json::value& issue : issues.as_array()) {
      json::object key = issue.as_object();
      // The time is copied before the member is erased, since the key object would otherwise no
      // longer have it.
      const json::value since = key["since"];
      key.erase("since");
      std::tm time{};
      std::optional<std::int64_t> seconds;
      // All six numbers have to be read for the time to count. A null `since`, as nodes have,
      // leaves the seconds without a value.
      if (since.is_string() && std::sscanf(since.as_string().c_str(), "%d-%d-%dT%d:%d:%d", &time.tm_year, &time.tm_mon,
                                           &time.tm_mday, &time.tm_hour, &time.tm_min, &time.tm_sec) == 6) {
        // std::tm counts years from 1900 and months from 0, so 2024-05 becomes 124 and 4. timegm
        // then reads the fields as UTC, so the machine's time zone has no influence.
        time.tm_year -= 1900;
        time.tm_mon -= 1;
        seconds = timegm(&time);
      }
      out[json::serialize(key)] = seconds;
    }
    return out;
  };
  const auto x = by_issue(a), y = by_issue(b);
  // Equal sizes are required before the walk, because the loop tests only the first iterator for
  // the end and moves both together.
  bool same = x.size() == y.size();
  for (auto i = x.begin(), j = y.begin(); same && i != x.end(); ++i, ++j) {
    // Both maps are sorted by the same key, so entries at the same position must have equal keys.
    // Times may differ by up to 30 seconds: 08:00:00 and 08:00:20 match, 08:00:00 and 08:00:31
    // don't. A time on one side only is a difference.
    same = i->first == j->first && i->second.has_value() == j->second.has_value() &&
           (!i->second || std::abs(*i->second - *j->second) <= 30);
  }
  if (same) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << a << "\nand\n" << b;
}

TEST_F(HealthAgainstSim, WhileATableOfEveryPodIsFreshItsRowsInErrorAreThePodIssues) {
  // Counts the pod list requests since the log was last cleared. The path ending covers both the
  // cluster-wide listing and that of a single namespace.
  auto pod_lists = [&] {
    std::size_t lists = 0;
    for (const auto& entry : sim().request_log(cluster())) {
      const auto& e = entry.as_object();
      if (e.at("verb") == "list" && e.at("path").as_string().ends_with("/pods")) ++lists;
    }
    return lists;
  };
  // This is an unfinished JSON object that ends in a comma. Each use appends an optional scope and
  // the onEvent member with the closing brace.
  const std::string every_pod = R"({"context":")" + cluster() + R"(","kind":["","v1","Pod","pods",true],)";
  // The reference answer is taken before any watch is started, so its pods come from a listing.
  const json::value listed = call_json("cluster_issues");

  // Tables that do not hold every pod of the cluster leave the pods to be listed.
  for (const char* scope : {R"("namespace":"default",)", R"("labelSelector":"app=web",)"}) {
    SCOPED_TRACE(scope);
    auto started = app_.call("watch_start", every_pod + scope + R"("onEvent":"qm-channel:1"})");
    ASSERT_TRUE(started->resolved) << started->json;
    // The table is complete once "synced" has arrived. Waiting for it before the log is cleared
    // also keeps the watch's own first listing out of the count.
    ASSERT_TRUE(test::eventually([&] { return !host_.page->of_type("synced").empty(); }));
    sim().clear_request_log(cluster());
    EXPECT_TRUE(same_issues(call_json("cluster_issues"), listed));
    EXPECT_GT(pod_lists(), 0u);
    app_.call("stream_stop", R"({"id":)" + std::to_string(json::parse(started->json).at("id").as_int64()) + "}");
    // A new page drops the events recorded so far. Otherwise the "synced" of this watch would
    // satisfy the wait for the next one at once.
    host_.page = std::make_shared<test::RecordingPage>();
  }

  auto started = app_.call("watch_start", every_pod + R"("onEvent":"qm-channel:1"})");
  ASSERT_TRUE(started->resolved) << started->json;
  const auto id = json::parse(started->json).at("id").as_int64();
  ASSERT_TRUE(test::eventually([&] { return host_.page->count("synced") == 1; }));
  // The log is not cleared again in this test, so the later zero counts cover all the
  // cluster_issues calls made while this table is running.
  sim().clear_request_log(cluster());
  EXPECT_TRUE(same_issues(call_json("cluster_issues"), listed)) << "the same issues as listed";
  EXPECT_EQ(pod_lists(), 0u) << "no pod is listed again";

  // A pod that starts failing is an issue as soon as the table has it, the most recent one; gone, it is none.
  sim().control("POST", "/clusters/" + cluster() + "/objects",
                json::object{{"resource", "pods"}, {"object", json::parse(R"({"apiVersion":"v1","kind":"Pod",
                                "metadata":{"name":"live-failing","namespace":"default"},
                                "spec":{"containers":[{"name":"c","image":"nowhere"}]},
                                "status":{"phase":"Pending","containerStatuses":[{"name":"c","ready":false,
                                  "restartCount":0,"image":"nowhere","imageID":"",
                                  "state":{"waiting":{"reason":"ImagePullBackOff"}}}]}})")}});
  // Gives the name of the first issue after the nodes, which is the most recent one, or an empty
  // text when there are only nodes. The nodes have to be skipped because they come first whatever
  // the times are.
  auto first_pod_issue = [&] {
    const json::value issues = call_json("cluster_issues");
    for (const auto& issue : issues.as_array()) {
      if (issue.at("kind") != "Node") return std::string(issue.at("name").as_string());
    }
    return std::string();
  };
  // The new pod reaches the table through the watch at some later moment, so the command is
  // repeated until its answer shows it.
  EXPECT_TRUE(test::eventually([&] { return first_pod_issue() == "live-failing"; }));
  sim().control("DELETE", "/clusters/" + cluster() + "/objects?resource=pods&namespace=default&name=live-failing");
  // The conversion makes the lambda return a plain bool instead of an assertion result.
  // Differences are expected until the deletion has reached the table.
  EXPECT_TRUE(test::eventually([&] { return bool(same_issues(call_json("cluster_issues"), listed)); }));
  EXPECT_EQ(pod_lists(), 0u);

  // Once the table has stopped, the pods are listed again.
  app_.call("stream_stop", R"({"id":)" + std::to_string(id) + "}");
  EXPECT_TRUE(same_issues(call_json("cluster_issues"), listed));
  // The count was zero just before the watch was stopped, so any pod listing seen now was made
  // after it.
  EXPECT_GT(pod_lists(), 0u);
}

// The counts cover the whole cluster, not its failures: 67 pods are reported although the issues
// stop at fifty. A failed count doesn't reject the command, as the restricted user shows.
TEST_F(HealthAgainstSim, TheSummaryCountsTheClusterAsItIs) {
  struct Case {
    const char* description;
    json::object switches;
    std::string suffix;
    std::string counts;
  };
  const Case cases[] = {
      {"from the node table", {}, "", R"("nodes":6,"nodesReady":2,"pods":67,"namespaces":5)"},
      {"from the node list when the server makes no tables",
       {{"tables", {{"nodes", "ignore"}}}},
       "",
       R"("nodes":6,"nodesReady":2,"pods":67,"namespaces":5)"},
      {"a user who may list none of them",
       {},
       "-restricted",
       R"("nodes":0,"nodesReady":0,"pods":null,"namespaces":null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Table switches from the previous case are cleared first, so that "ignore" for nodes doesn't
    // carry over to the restricted user's case.
    sim().set_switches(cluster(), json::object{{"tables", json::object{}}});
    if (!c.switches.empty()) sim().set_switches(cluster(), c.switches);
    auto answer = app_.call("cluster_summary", context_args(c.suffix));
    ASSERT_TRUE(answer->resolved) << answer->json;
    const json::value report = json::parse(answer->json);
    EXPECT_TRUE(report.at("version").as_string().starts_with("v1.")) << answer->json;
    EXPECT_FALSE(report.at("platform").as_string().empty());
    // The counts are compared as a piece of the raw JSON, because version and latency vary. This
    // also tells a null from a 0, and fixes the order of the four members.
    EXPECT_NE(answer->json.find(c.counts), std::string::npos) << answer->json;
    EXPECT_TRUE(report.at("latencyMs").is_number());
  }
}

// Runs `task` on the runtime while the test moves `clock`: once the task sleeps on it, by the whole deadline.
template <class T>
T past_the_deadline(rt::ManualClock& clock, std::chrono::seconds deadline, boost::asio::awaitable<T> task) {
  // The work runs on the runtime's own threads and the future brings its result back to this one,
  // which stays free to move the clock. The result is wrapped in an optional, hence the
  // dereference at the end.
  auto future = boost::asio::co_spawn(rt::io(), test::detail::optional_of(std::move(task)), boost::asio::use_future);
  // Waits up to five seconds of real time, 500 steps of 10 ms, until the task sleeps on the manual
  // clock. Moving the clock before the sleep is registered could leave the deadline measured from
  // the moved time and so not reached.
  for (int i = 0; i < 500 && clock.sleepers() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(clock.sleepers(), 1u) << "the deadline waits on the clock";
  clock.advance(deadline);
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "the work was cut off at the deadline";
  return std::move(*future.get());
}

TEST_F(HealthAgainstSim, AClusterThatNeverAnswersTimesOutAndItsClientIsDropped) {
  AppState& state = app_.state();
  // This client is kept until the end of the test, so that its configuration can be told from that
  // of the client built after the timeout.
  auto before = test::run(state.clients.client_for(cluster()));
  ASSERT_TRUE(before.has_value());
  // An empty list is stored as a marker. The lookup after the timeout must give null, which an
  // entry that is merely empty would not.
  state.discovery.store(cluster(), std::make_shared<const std::vector<KindRef>>());
  listen("silent");
  rt::ManualClock clock;
  auto summary =
      past_the_deadline(clock, summary_deadline, summarize_cluster(state.clients, state.discovery, cluster(), clock));
  ASSERT_FALSE(summary.has_value());
  EXPECT_EQ(display_app_error(summary.error()), "timed out connecting to the cluster");
  EXPECT_EQ(state.discovery.find(cluster()), nullptr) << "the discovered kinds go with the client";

  // The same clock is used again after its first advance, so this deadline is counted from the new
  // time. The listing of issues reports its timeout with a shorter text than the summary does.
  auto issues =
      past_the_deadline(clock, issues_deadline, list_cluster_issues(state.clients, state.streams, cluster(), clock));
  ASSERT_FALSE(issues.has_value());
  EXPECT_EQ(display_app_error(issues.error()), "timed out");

  listen("open");
  auto after = test::run(state.clients.client_for(cluster()));
  ASSERT_TRUE(after.has_value());
  // Addresses are compared, not contents: both clients are for the same cluster, so their settings
  // may well be equal. `before` is still held, so the two addresses belong to two live
  // configurations.
  EXPECT_NE(&after->config(), &before->config()) << "the next command builds a new client";
  auto answer = app_.call("cluster_summary", context_args());
  EXPECT_TRUE(answer->resolved) << answer->json;
}

TEST_F(HealthAgainstSim, AFailedProbeDropsTheClientAndTheTimingLineIsPrintedOnce) {
  // The launch instant is recorded before the first summary, as the start from which the time to
  // the first reachable cluster can be measured.
  rt::record_launch_instant();
  ::setenv("QUILLMARSH_TIMING", "1", 1);
  testing::internal::CaptureStderr();
  // Both calls succeed, and the second is there to show that the line isn't printed again for a
  // cluster that was already reached.
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(app_.call("cluster_summary", context_args())->resolved);
  const std::string printed = testing::internal::GetCapturedStderr();
  ::unsetenv("QUILLMARSH_TIMING");
  std::size_t lines = 0;
  // Counts all occurrences in the captured text. Searching on from at + 1 moves past the hit just
  // found, so the loop ends.
  for (std::size_t at = printed.find("[timing] first cluster reachable: "); at != std::string::npos;
       at = printed.find("[timing] first cluster reachable: ", at + 1)) {
    ++lines;
  }
  EXPECT_EQ(lines, 1u) << printed;

  auto before = test::run(app_.state().clients.client_for(cluster()));
  // The fault is armed for the version path with "times" set to 1. That request decides the
  // outcome: its failure rejects the whole summary, unlike a failed count, which only leaves a gap
  // in the report.
  sim().arm_fault(cluster(), json::object{{"path", "/version"}, {"status", 503}, {"times", 1}});
  auto failed = app_.call("cluster_summary", context_args());
  EXPECT_FALSE(failed->resolved);
  EXPECT_EQ(app::testing::rejection_text(*failed),
            "the server is currently unable to handle the request (ServiceUnavailable)");
  auto after = test::run(app_.state().clients.client_for(cluster()));
  EXPECT_NE(&after->config(), &before->config()) << "a failed version request forgets the client";
}

}  // namespace
}  // namespace qm
