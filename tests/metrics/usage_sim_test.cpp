// The metrics commands against the simulator: a small cluster of known nodes and pods whose requests and limits
// give exact sums, with the metrics API served, absent (404), unavailable (503) and forbidden (403); the pod-spec
// cache's paging, forced refresh, failed listing and joined refresh; the history's freshness; and requests that
// stall until their deadline.
#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "app/fakes.hpp"
#include "metrics/metrics_request.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/usage_json.hpp"
#include "metrics/usage_reports.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "support/core_on_sim.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "support/test_servers.hpp"

namespace qm::metrics {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Runs the metrics commands and the pod-spec cache against a simulated cluster whose requests and
// limits are known, so the expected sums can be worked out by hand. The helpers build the JSON of
// nodes and pods that the first fixture stores once for its suite. Tests then send commands
// through CoreOnSim, or call the report functions directly to pass in their own clocks. The
// request log of the simulator shows whether an answer came from stored data or from a new
// request. Tests of a suite share its cluster, so faults, switches and added pods must be undone.
json::object container(std::string name, json::object requests, json::object limits) {
  json::object resources;
  // An empty argument leaves the member out instead of writing an empty object. That is how "side"
  // gets requests but no limits, and a container with neither gets no resources member.
  if (!requests.empty()) resources["requests"] = std::move(requests);
  if (!limits.empty()) resources["limits"] = std::move(limits);
  json::object out{{"name", std::move(name)}, {"image", "example/app:1"}};
  if (!resources.empty()) out["resources"] = std::move(resources);
  return out;
}

json::object pod(std::string namespace_name, std::string name, std::string phase, std::string node,
                 json::array containers) {
  json::object spec{{"containers", std::move(containers)}};
  // An empty node name leaves nodeName out, which makes a pod that no node accounts for, such as
  // "unscheduled".
  if (!node.empty()) spec["nodeName"] = std::move(node);
  return json::object{{"metadata", json::object{{"name", std::move(name)}, {"namespace", std::move(namespace_name)}}},
                      {"spec", std::move(spec)},
                      {"status", json::object{{"phase", std::move(phase)}}}};
}

json::object node(std::string name, std::string cpu, std::string memory) {
  return json::object{{"metadata", json::object{{"name", std::move(name)}}},
                      {"status", json::object{{"allocatable", json::object{{"cpu", cpu}, {"memory", memory}}}}}};
}

// Boost.JSON keeps the members of an object in the order they were inserted or parsed, so
// comparing this list checks the order of the keys as well as their names.
std::vector<std::string> keys(const json::value& object) {
  std::vector<std::string> out;
  for (const auto& member : object.as_object()) out.emplace_back(member.key());
  return out;
}

// The cluster is set up once for the suite, but googletest builds the members anew for each test.
// Objects in the cluster therefore carry over from test to test, while each test starts with its
// own host and application.
class UsageAgainstSim : public test::SimSuite {
 protected:
  // The expected sums follow from these objects. On n1, "web" asks for 0.1 + 0.25 = 0.35 cores and
  // 64Mi, and "db" for nothing. On n2, "starting" asks for 0.5 cores, while "done" has finished
  // and does not count. "unscheduled" has no node, so its 2 cores appear nowhere.
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty", "--metrics", "serve"});
    put("nodes", node("n1", "4", "16384Mi"));
    put("nodes", node("n2", "2", "8Gi"));
    put("pods", pod("shop", "web", "Running", "n1",
                    {container("app", {{"cpu", "100m"}, {"memory", "64Mi"}}, {{"cpu", "500m"}, {"memory", "256Mi"}}),
                     container("side", {{"cpu", "250m"}}, {})}));
    put("pods", pod("shop", "db", "Running", "n1", {container("db", {}, {{"cpu", "1"}, {"memory", "1Gi"}})}));
    put("pods", pod("jobs", "done", "Succeeded", "n2", {container("job", {{"cpu", "1"}}, {})}));
    put("pods", pod("shop", "unscheduled", "Pending", "", {container("app", {{"cpu", "2"}}, {})}));
    put("pods", pod("shop", "starting", "Pending", "n2", {container("app", {{"cpu", "500m"}}, {})}));
  }
  // Runs after a failed assertion too, so a test that stops halfway does not leave its fault,
  // metrics mode or page latency to the next one.
  void TearDown() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    metrics_mode("serve");
    sim().set_switches(cluster(), json::object{{"pageLatencyMs", 0}});
  }
  static void metrics_mode(std::string_view mode) { sim().set_switches(cluster(), json::object{{"metrics", mode}}); }

  // The extra arguments are raw JSON text placed behind the context, so they must begin with a
  // comma: ,"namespace":"jobs" makes {"context":"...","namespace":"jobs"}.
  std::shared_ptr<app::testing::Recorded> call(const char* command, std::string args = "") {
    return app_.call(command, R"({"context":")" + cluster() + "\"" + args + "}");
  }
  json::value resolved(const char* command, std::string args = "") {
    auto answer = call(command, std::move(args));
    EXPECT_TRUE(answer->resolved) << answer->json;
    // The text of a rejected command is not parsed as a report; the caller gets a JSON null and
    // the failure is already recorded.
    return answer->resolved ? json::parse(answer->json) : json::value();
  }
  // Requests of the cluster to `path` since the log was last cleared.
  std::vector<json::object> requests_to(std::string_view path) {
    std::vector<json::object> out;
    for (const json::value& entry : sim().request_log(cluster())) {
      // The log keeps the query apart from the path, so the pages of one listing all match and
      // each counts as a request.
      if (entry.at("path").as_string() == path) out.push_back(entry.as_object());
    }
    return out;
  }
  kube::Client client() { return test::client_for(sim().kubeconfig(), cluster()); }

  // Members are built in the order of their declaration and destroyed in reverse, so the host must
  // stand before the application that is given it.
  app::testing::FakeHost host_;
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(UsageAgainstSim, NodeUsageSumsTheRequestsOfThePodsOnEachNodeNextToUsageAndCapacity) {
  const json::value report = resolved("node_usage");
  EXPECT_EQ(keys(report), (std::vector<std::string>{"available", "nodes", "top"}));
  EXPECT_EQ(report.at("available"), true);
  const json::array& nodes = report.at("nodes").as_array();
  ASSERT_EQ(nodes.size(), 2u);
  EXPECT_EQ(keys(nodes[0]), (std::vector<std::string>{"name", "cpu", "mem", "cpuAllocatable", "memAllocatable",
                                                      "cpuRequested", "memRequested", "pods"}));
  EXPECT_EQ(nodes[0].at("name"), "n1");
  // The simulator chooses the usage figures, so only their sign is checked; requests and
  // capacities are known exactly.
  EXPECT_GT(nodes[0].at("cpu").as_double(), 0.0) << "the node's usage from the metrics API";
  EXPECT_EQ(nodes[0].at("cpuAllocatable").as_double(), 4.0);
  // 16384Mi is 16,384 * 1,048,576 bytes, a whole number that a double holds exactly, so plain
  // equality will do.
  EXPECT_EQ(nodes[0].at("memAllocatable").as_double(), 17179869184.0);
  // 0.1 has no exact binary form, so the sum is compared with 0.35 within a few units in the last
  // place.
  EXPECT_DOUBLE_EQ(nodes[0].at("cpuRequested").as_double(), 0.35) << "web's two containers; db asks for nothing";
  EXPECT_EQ(nodes[0].at("memRequested").as_double(), 67108864.0);
  EXPECT_EQ(nodes[0].at("pods"), 2) << "db counts though it requests nothing";
  EXPECT_EQ(nodes[1].at("cpuRequested").as_double(), 0.5) << "a pending pod with a node counts; a finished one not";
  EXPECT_EQ(nodes[1].at("pods"), 1);
  EXPECT_EQ(nodes[1].at("memAllocatable").as_double(), 8589934592.0);
  EXPECT_EQ(report.at("top").as_array().size(), 0u) << "nothing sampled yet";

  // A pod usage call samples the pods: the busiest list then holds them, CPU first.
  resolved("pod_usage");
  const json::value after = resolved("node_usage");
  const json::array& top = after.at("top").as_array();
  // The two entries are "web" and "db", the only running pods. Node usage itself took no samples:
  // the list was empty until the pod usage call stored them.
  ASSERT_EQ(top.size(), 2u);
  EXPECT_EQ(keys(top[0]), (std::vector<std::string>{"namespace", "name", "cpu", "mem"}));
  EXPECT_GE(top[0].at("cpu").as_double(), top[1].at("cpu").as_double());
}

TEST_F(UsageAgainstSim, PodUsageJoinsEachRunningPodWithItsRequestsAndLimits) {
  const json::value report = resolved("pod_usage");
  EXPECT_EQ(keys(report), (std::vector<std::string>{"available", "pods"}));
  EXPECT_EQ(report.at("available"), true);
  const json::array& pods = report.at("pods").as_array();
  ASSERT_EQ(pods.size(), 2u) << "only running pods have metrics";
  EXPECT_EQ(keys(pods[0]), (std::vector<std::string>{"namespace", "name", "cpu", "mem", "cpuRequest", "memRequest",
                                                     "cpuLimit", "memLimit"}));
  // The report is expected to name "db" before "web", although the setup stored "web" first.
  const json::value& db = pods[0];
  const json::value& web = pods[1];
  EXPECT_EQ(db.at("name"), "db");
  EXPECT_EQ(db.at("cpuRequest").as_double(), 0.0);
  // The only container of "db" has both limits, so the limits of the pod are simply its own: 1
  // core and 1Gi = 1,073,741,824 bytes.
  EXPECT_EQ(db.at("cpuLimit").as_double(), 1.0);
  EXPECT_EQ(db.at("memLimit").as_double(), 1073741824.0);
  EXPECT_EQ(web.at("name"), "web");
  EXPECT_DOUBLE_EQ(web.at("cpuRequest").as_double(), 0.35);
  EXPECT_EQ(web.at("memRequest").as_double(), 67108864.0);
  // The limit of a pod is a sum only when each of its containers has one. Adding just the 0.5
  // cores of "app" would show a bound that "side" does not have. A missing request, by contrast,
  // counts as 0.
  EXPECT_TRUE(web.at("cpuLimit").is_null()) << "side has no CPU limit";
  EXPECT_TRUE(web.at("memLimit").is_null());
  EXPECT_GT(web.at("cpu").as_double(), 0.0);
  EXPECT_GT(web.at("mem").as_double(), 0.0);
  EXPECT_EQ(app_.state().usage_history.entries(), 2u) << "one sample per pod";

  const json::value jobs = resolved("pod_usage", R"(,"namespace":"jobs")");
  EXPECT_EQ(jobs.at("pods").as_array().size(), 0u) << "the finished pod of jobs has no metrics";
  // Clearing the log first makes the count below belong to this one call. The expected path has no
  // namespaces segment, which is how a request for all namespaces looks.
  sim().clear_request_log(cluster());
  resolved("pod_usage", R"(,"namespace":"")");
  EXPECT_EQ(requests_to("/apis/metrics.k8s.io/v1beta1/pods").size(), 1u) << "an empty namespace means all";
}

TEST_F(UsageAgainstSim, WithoutMetricsNodesShowNoUsagePodUsageIsUnavailableOrRefusedAndHistoryServesWhatItHas) {
  struct Case {
    const char* description;
    const char* mode;
    const char* pod_usage;  // the exact answer, or the rejection text
    bool pod_usage_rejects;
    bool history_available;
  };
  const Case cases[] = {
      {"not installed (404)", "absent", R"({"available":false,"pods":[]})", false, false},
      {"down (503)", "unavailable", R"({"available":false,"pods":[]})", false, false},
      {"refused (403)", "forbidden",
       "pods.metrics.k8s.io is forbidden: User \"admin\" cannot list resource \"pods\" in API group "
       "\"metrics.k8s.io\" at the cluster scope (Forbidden)",
       true, true},
  };
  // All modes run on the same application, so a sample stored in one would show up in the next.
  // None of the three yields a sample, which is why the history stays empty throughout.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    metrics_mode(c.mode);
    const json::value nodes = resolved("node_usage");
    EXPECT_EQ(nodes.at("available"), false) << "every failure of the node metrics is no usage";
    ASSERT_EQ(nodes.at("nodes").as_array().size(), 2u);
    EXPECT_TRUE(nodes.at("nodes").as_array()[0].at("cpu").is_null());
    EXPECT_TRUE(nodes.at("nodes").as_array()[0].at("mem").is_null());
    // Requests come from the pod list of the core API, not from the metrics API, so they remain
    // when the metrics are gone.
    EXPECT_DOUBLE_EQ(nodes.at("nodes").as_array()[0].at("cpuRequested").as_double(), 0.35);

    auto usage = call("pod_usage");
    // Only the 403 reaches the caller as an error; with 404 and 503 the command resolves and says
    // that no metrics are available.
    EXPECT_EQ(!usage->resolved, c.pod_usage_rejects);
    EXPECT_EQ(usage->resolved ? usage->json : app::testing::rejection_text(*usage), c.pod_usage);

    auto history = call("pod_history", R"(,"namespace":"shop","name":"web","seconds":600)");
    ASSERT_TRUE(history->resolved) << history->json;
    // With 403 the history still counts as available and carries the sums from the pod's spec,
    // 0.35 cores and 67,108,864 bytes. With 404 or 503 and no stored sample, the requests are 0.0
    // and the limits null. Comparing the raw text also pins the key order and the ".0" of whole
    // numbers.
    if (c.history_available) {
      EXPECT_EQ(history->json, R"({"available":true,"samples":[],"containers":[],"cpuRequest":0.35,)"
                               R"("memRequest":67108864.0,"cpuLimit":null,"memLimit":null})");
    } else {
      EXPECT_EQ(history->json, R"({"available":false,"samples":[],"containers":[],"cpuRequest":0.0,)"
                               R"("memRequest":0.0,"cpuLimit":null,"memLimit":null})");
    }
  }
}

TEST_F(UsageAgainstSim, PodHistoryServesStoredSamplesWhenTheMetricsServerGoes) {
  // The history is empty at this point, so the call has to fetch the one sample it returns. Zero
  // seconds does not mean an empty window: short windows are widened to a minute.
  const json::value first = resolved("pod_history", R"(,"namespace":"shop","name":"web","seconds":0)");
  EXPECT_EQ(keys(first), (std::vector<std::string>{"available", "samples", "containers", "cpuRequest", "memRequest",
                                                   "cpuLimit", "memLimit"}));
  ASSERT_EQ(first.at("samples").as_array().size(), 1u);
  EXPECT_EQ(keys(first.at("samples").as_array()[0]), (std::vector<std::string>{"t", "cpu", "mem"}));
  const json::array& containers = first.at("containers").as_array();
  ASSERT_EQ(containers.size(), 2u);
  // For a container the limits come before the requests, the reverse of the order used for the
  // whole pod.
  EXPECT_EQ(keys(containers[0]),
            (std::vector<std::string>{"name", "cpu", "mem", "cpuLimit", "memLimit", "cpuRequest", "memRequest"}));
  EXPECT_EQ(containers[0].at("name"), "app");
  EXPECT_EQ(containers[0].at("cpuLimit").as_double(), 0.5);
  EXPECT_EQ(containers[0].at("memLimit").as_double(), 268435456.0);
  EXPECT_EQ(containers[0].at("cpuRequest").as_double(), 0.1);
  EXPECT_EQ(containers[1].at("name"), "side");
  EXPECT_TRUE(containers[1].at("cpuLimit").is_null());
  EXPECT_EQ(containers[1].at("cpuRequest").as_double(), 0.25);

  metrics_mode("absent");
  const json::value stored = resolved("pod_history", R"(,"namespace":"shop","name":"web","seconds":600)");
  EXPECT_EQ(stored.at("available"), true);
  // Equal lists mean that the sample kept its time and values and that no second one was added.
  EXPECT_EQ(stored.at("samples"), first.at("samples"));
}

TEST_F(UsageAgainstSim, PodHistoryAsksTheMetricsApiOnlyWhenTheNewestSampleIs30SecondsOld) {
  AppState& state = app_.state();
  std::int64_t now = 1'000'000'000;
  // The first clock is the steady one, the second gives the time of samples in milliseconds. The
  // lambda captures "now" by reference, so changing the variable later moves the time that the
  // reports see.
  MetricsClocks clocks{rt::steady_clock(), [&] { return now; }};
  record_usage_sample(state.usage_history, cluster(), "shop", "web", UsageSample{now - 29'999, 1.0f, 2.0f}, {});
  sim().clear_request_log(cluster());
  const std::string path = "/apis/metrics.k8s.io/v1beta1/namespaces/shop/pods/web";
  auto fresh = test::run(
      report_pod_history(state.clients, state.pod_specs, state.usage_history, cluster(), "shop", "web", 60, clocks));
  ASSERT_TRUE(fresh);
  EXPECT_EQ(requests_to(path).size(), 0u) << "29,999 ms old: fresh";
  ASSERT_EQ(fresh->samples.size(), 1u);

  // One millisecond brings the age from 29,999 to 30,000 ms, and the limit itself already counts
  // as old.
  now += 1;
  auto fetched = test::run(
      report_pod_history(state.clients, state.pod_specs, state.usage_history, cluster(), "shop", "web", 60, clocks));
  ASSERT_TRUE(fetched);
  EXPECT_EQ(requests_to(path).size(), 1u) << "30,000 ms old: fetched";
  ASSERT_EQ(fetched->samples.size(), 2u);
  // The fetched sample carries the time of the test's clock. The older one, now 30 s old, is still
  // inside the window of 60 s, hence two samples.
  EXPECT_EQ(fetched->samples[1].t, now);

  struct Window {
    std::int64_t seconds;
    std::int64_t kept_age_ms;  // the oldest age still inside
  };
  // The window is held between 60 s and 86,400 s: -5 and 0 become a minute, 86,401 becomes a day.
  // The largest 64-bit number would overflow if it were turned into milliseconds before being
  // limited.
  for (Window w : {Window{-5, 60'000}, Window{0, 60'000}, Window{60, 60'000}, Window{86'401, 86'400'000},
                   Window{std::numeric_limits<std::int64_t>::max(), 86'400'000}}) {
    SCOPED_TRACE(w.seconds);
    UsageHistory& history = state.usage_history;
    // Two samples one millisecond apart lie on either side of the window's edge. The older one
    // must be recorded first, because a sample older than the newest is ignored. Each window uses
    // its own pod name, so that the samples of one do not disturb the next.
    record_usage_sample(history, cluster(), "w", std::to_string(w.seconds),
                        UsageSample{now - w.kept_age_ms - 1, 1.0f, 1.0f}, {});
    record_usage_sample(history, cluster(), "w", std::to_string(w.seconds),
                        UsageSample{now - w.kept_age_ms, 1.0f, 1.0f}, {});
    // The setup stores no pod in namespace "w", so the metrics API has nothing to add and the
    // stored samples have to answer.
    auto report = test::run(report_pod_history(state.clients, state.pod_specs, state.usage_history, cluster(), "w",
                                               std::to_string(w.seconds), w.seconds, clocks));
    ASSERT_TRUE(report);
    ASSERT_FALSE(report->samples.empty());
    // The sample exactly as old as the window is kept and the one a millisecond older is cut.
    EXPECT_EQ(report->samples.front().t, now - w.kept_age_ms);
  }
}

TEST_F(UsageAgainstSim, PodUsageForcesARefreshForAPodTheSnapshotDoesNotKnowAfter20Seconds) {
  // The age of the snapshot follows this clock, which moves only when the test advances it; the
  // samples are stamped with real time.
  rt::ManualClock clock;
  MetricsClocks clocks{clock, utc_now_ms};
  AppState& state = app_.state();
  sim().clear_request_log(cluster());
  ASSERT_TRUE(test::run(
      report_pod_usage(state.clients, state.pod_specs, state.usage_history, cluster(), std::nullopt, clocks)));
  EXPECT_EQ(requests_to("/api/v1/pods").size(), 1u) << "the first call lists the pods";

  const std::string c = cluster();
  // The pod is added after the first listing, so the metrics API reports it while the snapshot
  // does not know it yet.
  sim().control(
      "POST", "/clusters/" + c + "/objects",
      json::object{{"resource", "pods"},
                   {"object", pod("shop", "fresh", "Running", "n2", {container("app", {{"cpu", "1"}}, {})})}});
  struct Step {
    const char* description;
    std::chrono::seconds advance;
    std::size_t listings;
    bool fresh_known;
  };
  // Each advance adds to the one before. The snapshot is 15 s old in the first step and 21 s in
  // the second, where the unknown pod forces a new listing. That listing restarts the age, so it
  // is 1 s in the third.
  const Step steps[] = {
      {"15 s later the snapshot stays, though the new pod is missing", 15s, 1, false},
      {"21 s after the listing a missing pod forces one", 6s, 2, true},
      {"right after, every pod is known: nothing is listed", 1s, 2, true},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.description);
    clock.advance(step.advance);
    auto report = test::run(
        report_pod_usage(state.clients, state.pod_specs, state.usage_history, cluster(), std::nullopt, clocks));
    ASSERT_TRUE(report);
    EXPECT_EQ(requests_to("/api/v1/pods").size(), step.listings);
    auto fresh = std::find_if(report->pods.begin(), report->pods.end(), [](auto& p) { return p.name == "fresh"; });
    // The pod must be in the report in each step, known to the snapshot or not, because the list
    // follows the metrics and not the snapshot.
    ASSERT_NE(fresh, report->pods.end());
    EXPECT_EQ(fresh->cpu_request, step.fresh_known ? 1.0 : 0.0);
    EXPECT_EQ(fresh->cpu_limit, step.fresh_known ? std::nullopt : std::optional<double>(0.0))
        << "an unknown pod has limits 0, a known one without limits null";
  }
  // The cluster is shared by the suite, and other tests expect exactly two running pods.
  sim().control("DELETE", "/clusters/" + c + "/objects?resource=pods&namespace=shop&name=fresh&gracePeriodSeconds=0");
}

// Runs `task` on the runtime while the test moves `clock`: once `sleepers` tasks sleep on it, by the deadline.
template <class T>
T past_the_deadline(rt::ManualClock& clock, std::size_t sleepers, boost::asio::awaitable<T> task) {
  // The task runs on the runtime while this thread stays free to move the clock.
  auto future = boost::asio::co_spawn(rt::io(), test::detail::optional_of(std::move(task)), boost::asio::use_future);
  // Settled: the count holds after a pause, so a deadline of work that is about to end is not the one moved.
  for (int i = 0, settled = 0; i < 500 && settled < 20; ++i) {
    // Looks every 10 ms and wants 20 matching counts in a row, about 200 ms of quiet; after 500
    // looks, about 5 s, it gives up and the check below reports the count.
    std::this_thread::sleep_for(10ms);
    settled = clock.sleepers() == sleepers ? settled + 1 : 0;
  }
  EXPECT_EQ(clock.sleepers(), sleepers) << "the deadlines wait on the clock";
  // The whole deadline passes in one step, so the test need not wait the 30 s in real time.
  clock.advance(request_deadline);
  // This wait is real time and shorter than the 20,000 ms for which the callers let the server
  // stall, so an end of the stall cannot pass for a deadline.
  EXPECT_EQ(future.wait_for(10s), std::future_status::ready) << "the work was cut off at the deadline";
  return std::move(*future.get());
}

TEST_F(UsageAgainstSim, ARequestThatStallsEndsTheCommandWithTheDeadlinesText) {
  const std::string c = cluster();
  struct Case {
    const char* description;
    const char* path;
    std::string error;
  };
  const Case cases[] = {
      {"the pod metrics", "/apis/metrics.k8s.io/v1beta1/pods",
       "timed out after 30 s waiting for /apis/metrics.k8s.io/v1beta1/pods"},
      {"the node list", "/api/v1/nodes", "timed out after 30 s waiting for /api/v1/nodes"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.description);
    sim().arm_fault(c, json::object{{"path", k.path}, {"stall", true}, {"stallMs", 20000}, {"times", 0}});
    // A new clock for each case starts without sleepers left from the one before.
    rt::ManualClock clock;
    MetricsClocks clocks{clock, utc_now_ms};
    std::string error;
    AppState& state = app_.state();
    if (std::string_view(k.path) == "/api/v1/nodes") {
      // One sleeper is expected: the deadline of the stalled request, once the other requests of
      // the command have been answered.
      auto report = past_the_deadline(
          clock, 1, report_node_usage(state.clients, state.pod_specs, state.usage_history, c, clocks));
      ASSERT_FALSE(report);
      error = display_app_error(report.error());
    } else {
      auto report = past_the_deadline(
          clock, 1, report_pod_usage(state.clients, state.pod_specs, state.usage_history, c, std::nullopt, clocks));
      ASSERT_FALSE(report);
      error = display_app_error(report.error());
    }
    EXPECT_EQ(error, k.error);
    // The fault of this case must go before the next one, which is to stall on its own path only.
    sim().control("DELETE", "/clusters/" + c + "/faults");
  }
}

TEST_F(UsageAgainstSim, AMetricsPathThatCannotBeARequestTargetFailsBeforeSending) {
  sim().clear_request_log(cluster());
  auto spaced = call("pod_usage", R"(,"namespace":"my space")");
  EXPECT_FALSE(spaced->resolved);
  // A blank cannot stand in a request target, so the finished path is refused and quoted whole in
  // the error.
  EXPECT_EQ(app::testing::rejection_text(*spaced),
            "invalid request path \"/apis/metrics.k8s.io/v1beta1/namespaces/my space/pods\": leftover");
  auto slashed = call("pod_usage", R"(,"namespace":"a/b")");
  // The slash is caught in the single segment, before the path is put together; "a/b" pasted in
  // would become two segments and name something else.
  EXPECT_EQ(app::testing::rejection_text(*slashed), "invalid path segment \"a/b\"");
  EXPECT_EQ(sim().request_log(cluster()).size(), 0u) << "nothing was sent";
}

// A cluster of 1,234 pods of its own, for the paging of the pod-spec listing.
class PodSpecListing : public test::SimSuite {
 protected:
  // Seeded once for the suite; the tests here only read these pods, so none has to restore them.
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    seed_pods(1234, 7, json::array{"bulk"});
  }
  void SetUp() override { sim().clear_request_log(cluster()); }
  void TearDown() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    sim().set_switches(cluster(), json::object{{"pageLatencyMs", 0}});
  }
  // Counts listings rather than requests. A first page has the query "limit=500" alone, while
  // later pages also carry a continue token and do not match.
  std::size_t listings() {
    std::size_t first_pages = 0;
    for (const json::value& entry : sim().request_log(cluster())) {
      if (entry.at("path") == "/api/v1/pods" && entry.at("query") == "limit=500") ++first_pages;
    }
    return first_pages;
  }
  kube::Client client() { return test::client_for(sim().kubeconfig(), cluster()); }
};

TEST_F(PodSpecListing, PagesOf500AreJoinedByTheirContinueTokens) {
  rt::ManualClock clock;
  PodSpecCache cache;
  // The cache has no snapshot of the context yet, so the refresh lists the pods without being
  // forced.
  test::run(refresh_pod_specs(cache, client(), cluster(), false, clock));
  std::vector<json::object> pages;
  for (const json::value& entry : sim().request_log(cluster())) {
    if (entry.at("path") == "/api/v1/pods") pages.push_back(entry.as_object());
  }
  ASSERT_EQ(pages.size(), 3u) << "1,234 pods: 500, 500 and 234";
  EXPECT_EQ(pages[0].at("query"), "limit=500");
  for (std::size_t i = 1; i < 3; ++i) {
    const json::array& pairs = pages[i].at("queryPairs").as_array();
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].as_array()[0], "limit");
    EXPECT_EQ(pairs[1].as_array()[0], "continue");
    EXPECT_FALSE(pairs[1].as_array()[1].as_string().empty());
  }
  std::size_t known = 0;
  // Walking the stored snapshot shows that the pages were joined: had the last page replaced the
  // others, 234 pods would be left.
  cache.walk(cluster(), [&](const PodKey& key, const PodSpecEntry& entry) {
    ++known;
    EXPECT_EQ(key.namespace_, "bulk");
    EXPECT_FALSE(entry.containers.empty());
  });
  EXPECT_EQ(known, 1234u);
}

TEST_F(PodSpecListing, FreshnessIs120SecondsOr20ForAForcingCallerAndAFailedPageEmptiesTheSnapshot) {
  rt::ManualClock clock;
  PodSpecCache cache;
  test::run(refresh_pod_specs(cache, client(), cluster(), false, clock));
  // Takes the key of a pod that is in the snapshot now, so that its absence later proves that the
  // snapshot was emptied.
  std::optional<PodKey> some_pod;
  cache.walk(cluster(), [&](const PodKey& key, const PodSpecEntry&) { some_pod = key; });
  ASSERT_TRUE(some_pod);
  struct Step {
    const char* description;
    std::chrono::seconds advance;
    bool force;
    std::size_t listings;
  };
  // The advances add up until a listing restarts the age: 10 s, 15 s and 21 s after the first one,
  // then 120 s and 121 s after the failed one. The bounds are strict, so a snapshot of exactly 120
  // s is still used.
  const Step steps[] = {
      {"10 s later nothing is listed", 10s, false, 0},
      {"15 s old, even forced, stays", 5s, true, 0},
      {"21 s old with force is listed again, and its second page fails", 6s, true, 1},
      {"the failed listing is fresh: 120 s exactly without force stays", 120s, false, 0},
      {"121 s is listed again", 1s, false, 1},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.description);
    sim().clear_request_log(cluster());
    clock.advance(step.advance);
    // Armed anew in each step and aimed at the second list request, so the first page succeeds and
    // the second gets a 403. In a step that lists nothing the fault goes unused and is removed at
    // the end of the loop.
    sim().arm_fault(
        cluster(), json::object{{"path", "/api/v1/pods"}, {"verb", "list"}, {"nth", 2}, {"status", 403}, {"times", 1}});
    test::run(refresh_pod_specs(cache, client(), cluster(), step.force, clock));
    EXPECT_EQ(listings(), step.listings);
    if (step.listings == 1) {
      EXPECT_FALSE(lookup_pod_spec(cache, cluster(), some_pod->namespace_, some_pod->name))
          << "the first page's pods do not stay when the second fails";
    }
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
  }
  EXPECT_FALSE(lookup_pod_spec(cache, cluster(), some_pod->namespace_, some_pod->name));
  // A context that was not refreshed gives no entry, the same answer as for a pod that is missing
  // from an emptied snapshot.
  EXPECT_FALSE(lookup_pod_spec(cache, "never-refreshed", some_pod->namespace_, some_pod->name));
}

TEST_F(PodSpecListing, ARefreshThatIsRunningIsJoinedNotRepeated) {
  // Slow pages keep the first listing running while the other callers arrive; with quick answers
  // they might find a finished snapshot and join nothing.
  sim().set_switches(cluster(), json::object{{"pageLatencyMs", 200}});
  rt::ManualClock clock;
  PodSpecCache cache;
  kube::Client shared = client();
  std::vector<std::future<void>> callers;
  for (int i = 0; i < 3; ++i) {
    // The third caller asks for a forced refresh, and even that one joins the running listing
    // instead of starting another.
    callers.push_back(boost::asio::co_spawn(rt::io(), refresh_pod_specs(cache, shared, cluster(), i == 2, clock),
                                            boost::asio::use_future));
  }
  for (auto& caller : callers) ASSERT_EQ(caller.wait_for(30s), std::future_status::ready);
  EXPECT_EQ(listings(), 1u) << "three callers, one listing";
  std::size_t known = 0;
  cache.walk(cluster(), [&](const PodKey&, const PodSpecEntry&) { ++known; });
  EXPECT_EQ(known, 1234u) << "every caller sees the listing's result";
}

TEST(UsageReportsJson, EveryKeyInItsOrderWithNullsAndFloatsAsWritten) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* description;
    std::string written;
    const char* json;
  };
  // The reports are written while the table is built, and their raw text is compared, so key order
  // and number form count. The values are given by position. A container takes its limits before
  // its requests, whereas the whole pod takes its requests first. The float 0.1 is "0.1" as a
  // 32-bit sample but 0.10000000149011612 once widened for the busiest pods.
  const Case cases[] = {
      {"pod usage: a sum that is not finite and a missing limit are null, zero is 0.0",
       pod_usage_json(PodUsageReport{true, {PodUsageEntry{"ns", "p", nan, inf, 0.0, 0.0, std::nullopt, 1.5}}}),
       R"({"available":true,"pods":[{"namespace":"ns","name":"p","cpu":null,"mem":null,"cpuRequest":0.0,)"
       R"("memRequest":0.0,"cpuLimit":null,"memLimit":1.5}]})"},
      {"node usage: a node without metrics, and the busiest pod widened from 32 bits",
       node_usage_json(
           NodeUsageReport{false,
                           {NodeUsageEntry{"n1", std::nullopt, std::nullopt, 4.0, 17179869184.0, 0.35, 0.0, 2}},
                           {TopPod{"ns", "p", static_cast<double>(0.1f), 2.0}}}),
       R"({"available":false,"nodes":[{"name":"n1","cpu":null,"mem":null,"cpuAllocatable":4.0,)"
       R"("memAllocatable":17179869184.0,"cpuRequested":0.35,"memRequested":0.0,"pods":2}],)"
       R"("top":[{"namespace":"ns","name":"p","cpu":0.10000000149011612,"mem":2.0}]})"},
      {"pod history: samples with whole-millisecond times and their 32-bit values in shortest form",
       pod_history_json(
           PodHistoryReport{true,
                            {UsageSample{1700000000123, 0.1f, 1.5e9f}},
                            {ContainerUsageDetail{"app", 0.25, 1024.0, std::nullopt, 268435456.0, 0.1, 0.0}},
                            0.1,
                            0.0,
                            std::nullopt,
                            0.0}),
       R"({"available":true,"samples":[{"t":1700000000123,"cpu":0.1,"mem":1500000000.0}],)"
       R"("containers":[{"name":"app","cpu":0.25,"mem":1024.0,"cpuLimit":null,"memLimit":268435456.0,)"
       R"("cpuRequest":0.1,"memRequest":0.0}],"cpuRequest":0.1,"memRequest":0.0,"cpuLimit":null,"memLimit":0.0})"},
      {"empty lists", pod_usage_json(PodUsageReport{}), R"({"available":false,"pods":[]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.written, c.json);
  }
}

TEST_F(UsageAgainstSim, PodUsageForgetsPodsOfEveryContextNotSampledFor30Minutes) {
  UsageHistory& history = app_.state().usage_history;
  const std::int64_t now = utc_now_ms();
  // 1,810,000 ms is 30 minutes and 10 s, and the 1,780,000 ms below are 29 minutes and 40 s. The
  // command reads the real clock a little later than "now", and the 20 s to spare keep the second
  // entry from ageing out meanwhile.
  record_usage_sample(history, "another-context", "ns", "idle", UsageSample{now - 1'810'000, 1.0f, 1.0f}, {});
  record_usage_sample(history, "another-context", "ns", "recent", UsageSample{now - 1'780'000, 1.0f, 1.0f}, {});
  resolved("pod_usage");
  // The entry belongs to another context than the command's, so the prune covers the whole
  // history.
  EXPECT_FALSE(history.newest_sample_ms("another-context", "ns", "idle")) << "older than 30 minutes";
  EXPECT_TRUE(history.newest_sample_ms("another-context", "ns", "recent"));

  metrics_mode("absent");
  // The entry was pruned above, so it is recorded again to show that a call without metrics leaves
  // it alone.
  record_usage_sample(history, "another-context", "ns", "idle", UsageSample{now - 1'810'000, 1.0f, 1.0f}, {});
  resolved("pod_usage");
  EXPECT_TRUE(history.newest_sample_ms("another-context", "ns", "idle")) << "without metrics nothing is pruned";
}

TEST(PodSpecListingServer, AServerThatSendsTheSameContinueTokenAgainEndsTheListing) {
  // Atomic because the server's handler counts on the runtime while the test reads the number.
  std::atomic<int> requests{0};
  test::HostileServer server([&](test::HostileServer::Stream& stream) -> boost::asio::awaitable<void> {
    for (;;) {
      // An empty head means that no further request came on this connection, which ends the
      // handler.
      if ((co_await test::read_request_head(stream)).empty()) co_return;
      ++requests;
      const std::string body =
          R"({"metadata":{"continue":"again"},"items":[{"metadata":{"name":"p","namespace":"n"}}]})";
      // The content length tells the client where the body ends, so the connection can stay open
      // and this loop can answer the next page on it.
      const std::string answer =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
          "\r\n\r\n" + body;
      co_await boost::asio::async_write(stream, boost::asio::buffer(answer), boost::asio::use_awaitable);
    }
  });
  rt::ManualClock clock;
  PodSpecCache cache;
  test::run(refresh_pod_specs(cache, test::client_of(server), "ctx", false, clock));
  EXPECT_EQ(requests.load(), 2) << "the second page repeats the token of the first: the listing stops there";
  EXPECT_FALSE(lookup_pod_spec(cache, "ctx", "n", "p")) << "a listing that never ends is a failed one";
  // The failed listing still counts as a recent one, so a server that repeats its token is not
  // asked again at each call.
  EXPECT_TRUE(cache.fresh("ctx", false, clock.now()));
}

}  // namespace
}  // namespace qm::metrics
