// The command `watch_start` as the page calls it, against the simulator: its answer, the stream it registers, and
// `stream_stop`.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <mutex>
#include <thread>

#include "app/fakes.hpp"
#include "support/core_on_sim.hpp"
#include "support/recording_page.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// Drives the commands `watch_start` and `stream_stop` through the app as JSON text and checks both
// ends of the path: what a recording page receives and which requests the simulator logged. The
// tests of this class share one simulator for the suite, while each gets its own page and app. A
// test first waits for the page's "synced" message, because only then are the rows and the list
// requests behind them complete enough to check. The large-table test runs apart on its own
// simulator, since its thousands of objects would change what the others list.
class WatchStartAgainstSim : public test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    seed_pods(12, 2, json::array{"web"});
  }
  // The simulator and its log outlive a single test, so without this the request checks would also
  // see the requests of earlier tests.
  void SetUp() override { sim().clear_request_log(cluster()); }

  test::PageHost host_;
  // Declared after `host_`, which it uses, so it is built after the page and destroyed before it.
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(WatchStartAgainstSim, AnswersIdAndColumnsStreamsRowsAndStops) {
  auto started = app_.call("watch_start", R"({"context":")" + cluster() +
                                              R"(","kind":["","v1","Pod","pods",true],"namespace":"web",)"
                                              R"("labelSelector":"","fieldSelector":"","onEvent":"qm-channel:1"})");
  ASSERT_TRUE(started->resolved) << started->json;
  auto answer = json::parse(started->json).as_object();
  ASSERT_TRUE(answer.at("id").is_number());
  const auto id = answer.at("id").to_number<std::uint64_t>();
  EXPECT_EQ(json::serialize(answer.at("columns")), R"(["Ready","Status","Restarts","Node","IP"])")
      << "the pod table's titles";
  // The parsed object is looked up by key and says nothing of order, so the raw text is checked to
  // begin with the id.
  EXPECT_EQ(started->json.find(R"({"id":)"), 0u);

  ASSERT_TRUE(test::eventually([&] { return host_.page->count("synced") == 1; }));
  auto messages = host_.page->messages();
  EXPECT_EQ(messages[0].at("type").as_string(), "upsert");
  EXPECT_EQ(messages[0].at("rows").as_array().size(), 12u);

  // Twelve pods fit in one page of 500, so a single list request is expected. The whole query is
  // compared, so an empty selector sent along would fail the check.
  auto lists = test::requests_of(sim(), cluster(), "list", "/api/v1/namespaces/web/pods");
  ASSERT_EQ(lists.size(), 1u);
  EXPECT_EQ(lists[0].at("query").as_string(), "limit=500&includeObject=Metadata") << "empty selectors are not sent";

  auto stopped = app_.call("stream_stop", R"({"id":)" + std::to_string(id) + "}");
  EXPECT_TRUE(stopped->resolved);
  // Counted only after the stop was answered, so messages sent before that do not matter. The
  // deletion below is a change that a stream still watching would pass on to the page.
  const auto before = host_.page->messages().size();
  sim().control("DELETE", "/clusters/" + cluster() + "/objects?resource=pods&namespace=web&name=" +
                              std::string(messages[0].at("rows").as_array()[0].at("name").as_string()) +
                              "&gracePeriodSeconds=0");
  // Silence cannot be polled for, so a fixed time is given for a stray message to arrive.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(host_.page->messages().size(), before) << "a stopped stream sends nothing more";
}

TEST_F(WatchStartAgainstSim, AKindWithoutColumnsOfItsOwnShowsStatus) {
  auto started = app_.call("watch_start", R"({"context":")" + cluster() +
                                              R"(","kind":["coordination.k8s.io","v1","Lease","leases",true],)"
                                              R"("onEvent":"qm-channel:1"})");
  ASSERT_TRUE(started->resolved) << started->json;
  EXPECT_EQ(json::serialize(json::parse(started->json).at("columns")), R"(["Status"])");
  ASSERT_TRUE(test::eventually([&] { return host_.page->count("synced") == 1; }));
  // Covers lists and watches alike, as the log is not filtered by verb.
  for (const auto& entry : sim().request_log(cluster())) {
    EXPECT_EQ(entry.at("query").as_string().find("includeObject"), json::string::npos) << "no table is asked for";
  }
}

// Large tables (more than 5,000 rows after the first page): only one of every namespace of a namespaced kind is read
// as lists of one namespace each; a table of one namespace and a kind without namespaces are read as one list.
TEST(WatchStartOfLargeTables, OnlyEveryNamespaceOfANamespacedKindIsListedPerNamespace) {
  test::Sim sim({"--scenario", "empty"});
  const std::string cluster = sim.cluster().name;
  sim.control("POST", "/clusters/" + cluster + "/seed",
              json::object{{"resource", "pods"}, {"count", 5600}, {"seed", 2}, {"namespaces", json::array{"big"}}});
  // A small second namespace: a list of its own path shows that the table was split by namespace.
  sim.control("POST", "/clusters/" + cluster + "/seed",
              json::object{{"resource", "pods"}, {"count", 12}, {"seed", 3}, {"namespaces", json::array{"web"}}});
  sim.control("POST", "/clusters/" + cluster + "/seed",
              json::object{{"resource", "nodes"}, {"count", 5600}, {"seed", 4}});
  struct Case {
    const char* description;
    // A piece of JSON set between the context and `onEvent`, so it carries no comma at either end.
    const char* kind_and_scope;
    bool per_namespace;
  };
  // Every case is past the limit, so only the scope decides: with a first page of 500, 5,600 rows
  // leave 5,100, more than 5,000.
  const Case cases[] = {
      {"pods of every namespace", R"("kind":["","v1","Pod","pods",true])", true},
      {"pods of one namespace", R"("kind":["","v1","Pod","pods",true],"namespace":"big")", false},
      {"nodes", R"("kind":["","v1","Node","nodes",false])", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    sim.clear_request_log(cluster);
    // A fresh page for each case, so that its count of "synced" starts at zero.
    test::PageHost host;
    test::CoreOnSim app{sim, host};
    auto started = app.call("watch_start",
                            R"({"context":")" + cluster + R"(",)" + c.kind_and_scope + R"(,"onEvent":"qm-channel:1"})");
    ASSERT_TRUE(started->resolved) << started->json;
    ASSERT_TRUE(test::eventually([&] { return host.page->count("synced") == 1; }, 60s));
    const auto namespaces = test::requests_of(sim, cluster, "list", "/api/v1/namespaces");
    // The names of the namespaces have to be listed before each can be read apart; a table read as
    // one list has no need of them.
    EXPECT_EQ(namespaces.size(), c.per_namespace ? 1u : 0u);
    EXPECT_EQ(test::requests_of(sim, cluster, "list", "/api/v1/namespaces/web/pods").size(), c.per_namespace ? 1u : 0u);
    auto stopped = app.call("stream_stop", R"({"id":)" + json::serialize(json::parse(started->json).at("id")) + "}");
    EXPECT_TRUE(stopped->resolved);
  }
}

TEST_F(WatchStartAgainstSim, AnUnknownContextIsRejectedWithoutAStream) {
  auto started = app_.call("watch_start", R"({"context":"no-such-context","kind":["","v1","Pod","pods",true],)"
                                          R"("onEvent":"qm-channel:1"})");
  EXPECT_FALSE(started->resolved);
  // Gives a stream started in spite of the refusal time to send something before the page is
  // checked.
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(host_.page->messages().empty());
}

}  // namespace
}  // namespace qm
