// A large table of every namespace read as lists of one namespace each, against the simulator: which requests the
// loop makes, how many lists run at once (from the simulator's log of when each answer began and ended), what a 429
// does to that, and the tables that are read as one list as before. The rows at the end of every list are the
// server's pods.
#include <gtest/gtest.h>

#include <algorithm>
#include <boost/json.hpp>
#include <set>

#include "kube/request.hpp"
#include "rows/table_row.hpp"
#include "support/sim_suite.hpp"
#include "support/table_rows.hpp"
#include "table/loop_harness.hpp"
#include "table/namespace_lists.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using qm::test::eventually;
using qm::test::LoopRun;

constexpr int namespace_count = 8;
constexpr int pod_count = 4000;  // 500 in each namespace: a page each, and eight pages of one list
constexpr int page_latency_ms = 150;
constexpr std::string_view restricted_user = "system:serviceaccount:team-a:pod-lister";

struct ListRequest {
  std::string path;
  std::string query;
  std::int64_t start_ms;
  std::int64_t end_ms;
  int status;
};

std::int64_t ms_of(const json::value& iso) {
  // "2026-12-18T02:03:04.567Z": the time of day is enough, every run is far shorter than a day.
  const std::string text(iso.as_string());
  const int hours = std::stoi(text.substr(11, 2));
  const int minutes = std::stoi(text.substr(14, 2));
  const int seconds = std::stoi(text.substr(17, 2));
  const int millis = std::stoi(text.substr(20, 3));
  return ((hours * 60LL + minutes) * 60 + seconds) * 1000 + millis;
}

bool is_namespace_pods(std::string_view path) {
  return path.starts_with("/api/v1/namespaces/") && path.ends_with("/pods");
}

// The most lists of single namespaces under way at once among `lists`, counting only those begun at or after
// `from_ms`. An answer's end is logged a moment after the client has read it, so ends within a few ms of a start
// do not count as overlapping.
// The most namespaces whose lists ran at once among the requests begun from `from_ms`. Namespaces, not requests: a
// list asks for its next page as soon as an answer names it, so two pages of one list may overlap.
int most_at_once(const std::vector<ListRequest>& lists, std::int64_t from_ms) {
  constexpr std::int64_t slack_ms = 10;
  std::size_t most = 0;
  for (const auto& at : lists) {
    if (at.start_ms < from_ms) continue;
    std::set<std::string> running;
    for (const auto& other : lists) {
      if (other.start_ms >= from_ms && other.start_ms <= at.start_ms && other.end_ms - slack_ms > at.start_ms)
        running.insert(other.path);
    }
    most = std::max(most, running.size());
  }
  return static_cast<int>(most);
}

class NamespaceListsAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    json::array namespaces;
    for (int i = 0; i < namespace_count; ++i) namespaces.emplace_back("ns-" + std::to_string(i));
    seed_pods(pod_count, 5, namespaces);
    // The restricted user may list and watch the pods of every namespace, but not the namespaces.
    sim().control(
        "PUT", "/clusters/" + cluster() + "/users/" + std::string(restricted_user) + "/rules",
        json::array{json::object{
            {"verbs", json::array{"list", "watch"}}, {"groups", json::array{""}}, {"resources", json::array{"pods"}}}});
  }
  void SetUp() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    sim().set_switches(cluster(), json::object{{"pageLatencyMs", page_latency_ms}});
    sim().clear_request_log(cluster());
  }

  // The table of every pod as the program opens it, read per namespace from `lists_above` remaining rows on.
  static qm::table::LoopInputs all_pods(std::string_view context_suffix = "", std::int64_t lists_above = 1000) {
    qm::table::LoopInputs inputs{
        qm::test::sim_client(sim(), cluster() + std::string(context_suffix)), "/api/v1/pods", "", "Pod", {}};
    inputs.namespace_path = [](std::string_view name) { return qm::kube::resource_path("", "v1", "pods", name); };
    inputs.namespace_lists_above = lists_above;
    return inputs;
  }

  static std::vector<ListRequest> lists() {
    std::vector<ListRequest> out;
    for (const auto& entry : sim().request_log(cluster())) {
      const auto& e = entry.as_object();
      if (e.at("verb").as_string() != "list") continue;
      const auto* ended = e.if_contains("ended");
      const auto* status = e.if_contains("status");
      out.push_back({std::string(e.at("path").as_string()), std::string(e.at("query").as_string()), ms_of(e.at("time")),
                     ended ? ms_of(*ended) : INT64_MAX,
                     status ? static_cast<int>(status->to_number<std::int64_t>()) : 0});
    }
    return out;
  }
  static std::vector<ListRequest> namespace_lists() {
    auto all = lists();
    std::erase_if(all, [](const ListRequest& r) { return !is_namespace_pods(r.path); });
    return all;
  }

  // The rows of the loop's first full list, by uid, as the page gets them.
  static qm::test::RowsByUid listed_rows(const LoopRun& loop) {
    qm::test::RowsByUid rows;
    for (const auto& update : loop.raw_updates()) {
      if (std::holds_alternative<qm::table::ListDone>(update)) break;
      if (const auto* upsert = std::get_if<qm::table::Upsert>(&update)) {
        std::string text;
        qm::append_row_json(text, upsert->row);
        rows[upsert->row.uid] = json::parse(text).as_object();
      }
    }
    return rows;
  }
  static qm::test::RowsByUid server_rows() {
    return qm::test::listed_rows(qm::test::sim_client(sim(), cluster()), "/api/v1/pods", "Pod");
  }
};

TEST_F(NamespaceListsAgainstSim, ALargeTableIsListedPerNamespaceFourAtOnceAndWatchedFromItsFirstPage) {
  qm::rt::ManualClock clock;
  LoopRun loop(all_pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 1; }, 60s));
  ASSERT_TRUE(eventually([&] { return !qm::test::requests_of(sim(), cluster(), "watch", "/api/v1/pods").empty(); }));
  EXPECT_EQ(loop.count("failed"), 0u);

  const auto all = lists();
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[0].path, "/api/v1/pods") << "the first page of every namespace comes first";
  EXPECT_EQ(all[0].query, "limit=500&includeObject=Metadata");
  EXPECT_EQ(all[1].path, "/api/v1/namespaces") << "then the namespaces";
  std::set<std::string> listed;
  for (const auto& list : namespace_lists()) {
    listed.insert(list.path);
    EXPECT_GE(list.start_ms, all[1].end_ms - 10) << list.path << " starts after the namespaces are known";
  }
  EXPECT_EQ(listed.size(), std::size_t{namespace_count});
  EXPECT_EQ(most_at_once(namespace_lists(), 0), qm::table::namespace_lists_at_once);

  const auto first_page = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/pods");
  ASSERT_EQ(first_page.size(), 1u) << "nothing more of the list of every namespace";
  const auto watch = qm::test::requests_of(sim(), cluster(), "watch", "/api/v1/pods");
  ASSERT_EQ(watch.size(), 1u);
  std::string query(watch[0].at("query").as_string());
  const auto server_version =
      sim().control("GET", "/").at("clusters").at(0).at("resourceVersion").to_number<std::int64_t>();
  EXPECT_NE(query.find("&resourceVersion=" + std::to_string(server_version) + "&"), std::string::npos)
      << "nothing changed since the first page, so its version is the server's: " << query;
  EXPECT_EQ(qm::test::row_differences(qm::test::without_last_restart(listed_rows(loop)),
                                      qm::test::without_last_restart(server_rows())),
            "");
}

TEST_F(NamespaceListsAgainstSim, EachTooManyRequestsHalvesTheListsAtOnceForTheRestOfTheList) {
  // Refused once each: the fifth namespace's list, the first to start once four are under way, and a later one.
  for (const char* ns : {"ns-4", "ns-6"}) {
    sim().arm_fault(cluster(), json::object{{"path", std::string("/api/v1/namespaces/") + ns + "/pods"},
                                            {"verb", "list"},
                                            {"status", 429},
                                            {"message", "Too many requests, please try again later."}});
  }
  qm::rt::ManualClock clock;
  LoopRun loop(all_pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 1; }, 60s));
  EXPECT_EQ(loop.count("failed"), 0u) << "a throttled list of one namespace is made again, not shown";

  // The server logs a refusal's end before the client has read it, and a list that ends in between may be followed
  // by one more begun at the old limit. The client has surely taken in a refusal when it asks for that namespace again.
  const auto requests = namespace_lists();
  std::vector<std::int64_t> retried_at;
  for (const auto& refused : requests) {
    if (refused.status != 429) continue;
    const auto retry = std::find_if(requests.begin(), requests.end(), [&](const ListRequest& r) {
      return r.path == refused.path && r.start_ms >= refused.end_ms && &r != &refused;
    });
    ASSERT_NE(retry, requests.end()) << refused.path << " was not listed again";
    retried_at.push_back(retry->start_ms);
  }
  ASSERT_EQ(retried_at.size(), 2u);
  EXPECT_EQ(most_at_once(requests, 0), 4) << "four at once before any refusal";
  EXPECT_LE(most_at_once(requests, retried_at[0]), 2) << "two at once after the first 429";
  EXPECT_EQ(most_at_once(requests, retried_at[1]), 1) << "one at a time after the second";
  std::set<std::string> complete;
  for (const auto& r : requests) {
    if (r.status == 200) complete.insert(r.path);
  }
  EXPECT_EQ(complete.size(), std::size_t{namespace_count}) << "every namespace listed in the end";
  EXPECT_EQ(qm::test::row_differences(qm::test::without_last_restart(listed_rows(loop)),
                                      qm::test::without_last_restart(server_rows())),
            "");
}

TEST_F(NamespaceListsAgainstSim, ATooManyRequestsAtOneListAtATimeFailsTheListAsBefore) {
  // The first three lists of single namespaces (the list of the namespaces has no "/" after "namespaces").
  sim().arm_fault(cluster(), json::object{{"path", "/api/v1/namespaces/*"},
                                          {"verb", "list"},
                                          {"times", 3},
                                          {"status", 429},
                                          {"message", "Too many requests, please try again later."}});
  qm::rt::ManualClock clock;
  LoopRun loop(all_pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("failed") == 1; }, 60s));
  EXPECT_EQ(loop.updates().back(), "failed Too many requests, please try again later. (TooManyRequests)");
  EXPECT_EQ(loop.count("done"), 0u);
  ASSERT_TRUE(eventually([&] { return clock.sleepers() == 1; })) << "the loop waits its back-off";
}

// The tables read as one list, as before: the rows the same, no list of the namespaces or of single namespaces.
TEST_F(NamespaceListsAgainstSim, TablesThatAreNotLargeOrWhoseNamespacesCannotBeListedAreReadAsOneList) {
  struct Case {
    const char* description;
    qm::table::LoopInputs inputs;
    bool asks_for_namespaces;
  };
  auto no_path = all_pods();
  no_path.namespace_path = {};
  const Case cases[] = {
      {"a small table", all_pods("", qm::table::namespace_lists_above_default), false},
      {"a user who may not list namespaces", all_pods("-restricted"), true},
      {"a kind without namespaces, or a table of one namespace", no_path, false},
  };
  sim().set_switches(cluster(), json::object{{"pageLatencyMs", 0}});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    qm::rt::ManualClock clock;
    LoopRun loop(c.inputs, clock);
    ASSERT_TRUE(eventually([&] { return loop.count("done") == 1; }, 60s));
    EXPECT_EQ(loop.count("failed"), 0u);
    const auto namespaces = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/namespaces");
    EXPECT_EQ(namespaces.size(), c.asks_for_namespaces ? 1u : 0u);
    if (c.asks_for_namespaces) {
      EXPECT_EQ(namespaces[0].at("status").to_number<int>(), 403);
    }
    EXPECT_TRUE(namespace_lists().empty());
    EXPECT_EQ(qm::test::requests_of(sim(), cluster(), "list", "/api/v1/pods").size(), std::size_t{pod_count / 500})
        << "one list of every namespace, page by page";
    EXPECT_EQ(qm::test::row_differences(qm::test::without_last_restart(listed_rows(loop)),
                                        qm::test::without_last_restart(server_rows())),
              "");
  }
}

}  // namespace
