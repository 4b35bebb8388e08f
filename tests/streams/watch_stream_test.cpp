// A live table's stream against the simulator: what the page receives, and how the stream ends.
#include "streams/watch_stream.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <mutex>
#include <thread>

#include "runtime/runtime.hpp"
#include "support/recording_page.hpp"
#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using qm::test::eventually;
// Waits on the simulator and the stream are bounded only against a hang: a busy machine may take long.
constexpr auto wait_limit = std::chrono::milliseconds(60s);

class WatchStreamAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    seed_pods(30, 5, json::array{"default"});
    // More than one page of a list.
    seed_pods(1200, 6, json::array{"big"});
  }
  // The watch events the simulator has written so far.
  static std::int64_t events_written() {
    return sim().control("GET", "/stats").at("watchEvents").to_number<std::int64_t>();
  }

  void start(qm::table::Selectors selectors = {}, std::string path = "/api/v1/namespaces/default/pods") {
    qm::table::LoopInputs inputs{qm::test::sim_client(sim(), cluster()), std::move(path), "", "Pod",
                                 std::move(selectors)};
    task_ = qm::rt::spawn(qm::streams::run_watch_stream(std::move(inputs), page_, clock_, [this] { ++ended_; }));
  }
  void TearDown() override {
    task_.abort();
    EXPECT_TRUE(task_.wait_for(5s));
  }

  std::shared_ptr<qm::test::RecordingPage> page_ = std::make_shared<qm::test::RecordingPage>();
  qm::rt::ManualClock clock_;
  qm::rt::TaskHandle task_;
  std::atomic<int> ended_{0};
};

TEST_F(WatchStreamAgainstSim, TheListArrivesAsOneUpsertThenSyncedAndChangesAtTheNextTick) {
  start();
  ASSERT_TRUE(eventually([&] { return page_->count("synced") == 1; }, wait_limit));
  auto messages = page_->messages();
  ASSERT_EQ(messages.size(), 2u);
  EXPECT_EQ(messages[0].at("type").as_string(), "upsert");
  EXPECT_EQ(messages[0].at("rows").as_array().size(), 30u);
  EXPECT_EQ(messages[1].at("uids").as_array().size(), 30u);

  // A deleted pod goes out at a tick, not before. The tick cannot tell when the stream has read the event, so the
  // clock moves on until the delete has gone out: a tick that came before the event was read sends nothing.
  auto victim = messages[0].at("rows").as_array()[0].at("name").as_string();
  ASSERT_TRUE(eventually([&] { return clock_.sleepers() >= 1; }));
  const auto written_before = events_written();
  sim().control("DELETE", "/clusters/" + cluster() + "/objects?resource=pods&namespace=default&name=" +
                              std::string(victim) + "&gracePeriodSeconds=0");
  ASSERT_TRUE(eventually([&] { return events_written() > written_before; }, wait_limit)) << "the event is on its way";
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(page_->count("delete"), 0u) << "nothing leaves between ticks";
  ASSERT_TRUE(eventually(
      [&] {
        clock_.advance(100ms);
        return page_->count("delete") == 1;
      },
      wait_limit));
  EXPECT_EQ(page_->messages().back().at("uids").as_array()[0], messages[0].at("rows").as_array()[0].at("uid"));
  EXPECT_EQ(ended_, 0);
}

TEST_F(WatchStreamAgainstSim, EachPageOfAListReachesThePageBeforeTheListIsComplete) {
  // The third page never comes: the first two are on the page all the same, and nothing says "synced".
  sim().arm_fault(cluster(),
                  json::object{{"path", "/api/v1/namespaces/big/pods"}, {"verb", "list"}, {"nth", 3}, {"stall", true}});
  start({}, "/api/v1/namespaces/big/pods");
  auto shown = [&] {
    std::size_t rows = 0;
    for (const auto& upsert : page_->of_type("upsert")) rows += upsert.at("rows").as_array().size();
    return rows;
  };
  ASSERT_TRUE(eventually(
      [&] {
        clock_.advance(100ms);  // the ticks that flush what has come
        return shown() == 1000;
      },
      wait_limit))
      << shown() << " rows shown";
  EXPECT_EQ(page_->count("synced"), 0u);
  sim().control("DELETE", "/clusters/" + cluster() + "/faults");
}

// While the page is behind the tick waits for it, and the changes merge meanwhile: once it has caught up, one upsert
// carries the newest row of each changed pod and one delete the pods that went.
TEST_F(WatchStreamAgainstSim, APageThatIsBehindGetsTheMergedChangesOnceItCatchesUp) {
  auto put_pod = [&](std::string_view name, std::string_view phase) {
    json::object pod{
        {"metadata", {{"name", name}, {"namespace", "default"}}},
        {"spec", {{"nodeName", "node-1"}, {"containers", json::array{{{"name", "app"}, {"image", "app:1"}}}}}},
        {"status", {{"phase", phase}}}};
    sim().control("POST", "/clusters/" + cluster() + "/objects", json::object{{"resource", "pods"}, {"object", pod}});
  };
  put_pod("going-1", "Running");
  put_pod("going-2", "Running");
  start();
  ASSERT_TRUE(eventually([&] { return page_->count("synced") == 1; }));
  std::vector<std::string> gone;
  const auto listed = page_->messages()[0];
  for (const auto& row : listed.at("rows").as_array()) {
    if (row.at("name").as_string().starts_with("going-")) gone.emplace_back(row.at("uid").as_string());
  }
  ASSERT_EQ(gone.size(), 2u);
  page_->fall_behind();
  clock_.advance(100ms);
  ASSERT_TRUE(eventually([&] { return page_->waiting() == 1; })) << "the tick waits for the page";

  const auto written_before = events_written();
  put_pod("late", "Pending");
  put_pod("late", "Succeeded");
  for (std::string_view name : {"going-1", "going-2"}) {
    sim().control("DELETE", "/clusters/" + cluster() + "/objects?resource=pods&namespace=default&name=" +
                                std::string(name) + "&gracePeriodSeconds=0");
  }
  ASSERT_TRUE(eventually([&] { return events_written() >= written_before + 4; }));
  std::this_thread::sleep_for(500ms);  // time enough for the stream to read the four events
  clock_.advance(100ms);
  EXPECT_EQ(page_->messages().size(), 2u) << "nothing goes to a page that is behind";

  page_->catch_up();
  ASSERT_TRUE(eventually([&] { return page_->count("delete") == 1; }));
  const auto upserts = page_->of_type("upsert");
  ASSERT_EQ(upserts.size(), 2u);
  const auto& rows = upserts[1].at("rows").as_array();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].at("name").as_string(), "late");
  const auto& cells = rows[0].at("cells").as_array();
  EXPECT_NE(std::find(cells.begin(), cells.end(), json::value("Succeeded")), cells.end()) << json::serialize(cells);
  std::vector<std::string> deleted;
  const auto deletes = page_->of_type("delete");
  for (const auto& uid : deletes[0].at("uids").as_array()) deleted.emplace_back(uid.as_string());
  std::sort(deleted.begin(), deleted.end());
  std::sort(gone.begin(), gone.end());
  EXPECT_EQ(deleted, gone);
  EXPECT_EQ(ended_, 0);
}

TEST_F(WatchStreamAgainstSim, AFailureIsSentAtOnce) {
  start({"app in (", {}});
  ASSERT_TRUE(eventually([&] { return page_->count("error") == 1; }));
  EXPECT_FALSE(page_->messages()[0].at("message").as_string().empty());
}

TEST_F(WatchStreamAgainstSim, AClosedPageEndsTheStreamWhichUnregistersItself) {
  start();
  ASSERT_TRUE(eventually([&] { return page_->count("synced") == 1; }));
  page_->close();
  clock_.advance(100ms);  // the next tick finds the page gone
  ASSERT_TRUE(task_.wait_for(5s));
  EXPECT_EQ(ended_, 1);
}

TEST_F(WatchStreamAgainstSim, AStoppedStreamEndsAtOnceWithoutUnregistering) {
  start();
  ASSERT_TRUE(eventually([&] { return page_->count("synced") == 1; }));
  task_.abort();
  ASSERT_TRUE(task_.wait_for(5s)) << "the abort reaches the watch read, the tick and the channel";
  EXPECT_EQ(ended_, 0);
}

}  // namespace
