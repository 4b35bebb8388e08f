// The list-and-watch loop against the simulator: the object path, its errors and relists, a stalled body, a
// selector the server refuses; and the pure pieces of the object watcher.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "support/sim_suite.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using qm::test::eventually;
using qm::test::LoopRun;

// Runs the list-and-watch loop against a simulated cluster and checks it from both ends: the
// updates the loop emits and the requests the simulator logged. The suite seeds 20 pods once, and
// SetUp takes back faults, Table switches and the log before a test runs. A test arms its refusal
// or fault first, then starts a LoopRun on a ManualClock, waits with eventually until the loop has
// settled, and moves the clock by hand to end a back-off. The two ObjectWatcher tests at the end
// need no simulator and call the key and back-off functions directly.
class TableLoopAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    seed_pods(20, 3, json::array{"default"});
  }
  // The table-driven test below also calls this by hand between its cases, so that a case meets no
  // fault of the one before and counts its requests from zero. Objects are not reset: a pod put by
  // one test is still there for the next.
  void SetUp() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "serve"}}}});
    sim().clear_request_log(cluster());
  }
  static qm::table::LoopInputs pods(qm::table::Selectors selectors = {}) {
    return {qm::test::sim_client(sim(), cluster()), "/api/v1/namespaces/default/pods", "", "Pod", selectors};
  }
  // Counts requests in the simulator's log since it was last cleared, while LoopRun::count counts
  // updates the loop emitted. Lists and watches share one path, so the verb is what tells them
  // apart.
  static std::size_t count(std::string_view verb) {
    return qm::test::requests_of(sim(), cluster(), verb, "/api/v1/namespaces/default/pods").size();
  }
  // The pod goes in through the simulator's control interface and not through the loop's client,
  // so the loop can learn of it only from a list or an open watch.
  static void put_pod(std::string_view name) {
    sim().control(
        "POST", "/clusters/" + cluster() + "/objects",
        json::object{
            {"resource", "pods"},
            {"object",
             json::object{
                 {"apiVersion", "v1"},
                 {"kind", "Pod"},
                 {"metadata", json::object{{"name", name}, {"namespace", "default"}}},
                 {"spec", json::object{{"containers", json::array{json::object{{"name", "c"}, {"image", "x"}}}}}}}}});
  }
};

TEST_F(TableLoopAgainstSim, AFirstList406MovesToTheObjectPathForGood) {
  // This has to be set before LoopRun starts, because the loop's very first list is the request
  // that must be refused.
  sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "406"}}}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  // The list's done and the watch request are awaited together: a pod added before the list was
  // answered could arrive as a list row and prove nothing about the watch.
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 1 && count("watch") == 1; }));
  // One upsert for each seeded pod, so the refused Table list added no rows of its own, and the
  // refusal is not reported as a failure either.
  EXPECT_EQ(loop.count("upsert"), 20u);
  EXPECT_EQ(loop.count("failed"), 0u);
  EXPECT_EQ(loop.updates().front(), "start");

  put_pod("added-later");
  ASSERT_TRUE(eventually([&] { return loop.count("upsert") == 21; })) << "a change seen by the object watch";
  // std::get throws if the newest update is of another kind, so this line also checks that the
  // upsert came last.
  auto changed = std::get<qm::table::Upsert>(loop.raw_updates().back()).row;
  EXPECT_EQ(changed.name, "added-later");

  auto lists = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/namespaces/default/pods");
  // Stops the test here on a wrong count, since the lines below index into the list.
  ASSERT_EQ(lists.size(), 2u) << "one refused table list, one object list";
  EXPECT_EQ(lists[0].at("query").as_string(), "limit=500&includeObject=Metadata");
  EXPECT_EQ(lists[1].at("query").as_string(), "limit=500");
  auto watches = qm::test::requests_of(sim(), cluster(), "watch", "/api/v1/namespaces/default/pods");
  ASSERT_EQ(watches.size(), 1u);
  std::string query(watches[0].at("query").as_string());
  // Only the start is compared, because the version that ends the query depends on the state of
  // the simulated cluster.
  EXPECT_TRUE(query.starts_with("watch=true&timeoutSeconds=290&allowWatchBookmarks=true&resourceVersion=")) << query;
  // The Table form would add includeObject, so its absence shows that the watch stayed on the
  // object path after the list had moved there.
  EXPECT_EQ(query.find("includeObject"), std::string::npos);
}

// A server that refuses every watch with 410 right after every good list: the first refusal lists again at once,
// silently; from the second round on each list waits the growing back-off, so the lists stay few.
TEST_F(TableLoopAgainstSim, TheObjectPathRelistsWhenTheVersionExpiredAndBacksOffWhenItKeepsExpiring) {
  // 415 stands in for 406 here: both are classified as "Tables not supported" and lead to the
  // object path.
  sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "415"}}}});
  // With times 0 the fault keeps firing; the rounds below rely on every watch being refused, not
  // just the first.
  sim().arm_fault(
      cluster(),
      json::object{{"path", "/api/v1/namespaces/default/pods"}, {"verb", "watch"}, {"status", 410}, {"times", 0}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  // The sleeper must be there before the clock is moved: a wait that begins after an advance would
  // start from the later time and still be pending when the test expects it to be over.
  ASSERT_TRUE(eventually([&] { return count("watch") == 2 && clock.sleepers() == 1; }))
      << "lists: " << count("list") << ", watches: " << count("watch");
  EXPECT_EQ(count("list"), 3u) << "a refused table list, then two object lists: the first expiry relists at once";
  // Each wait is the object watcher's back-off: its base, plus at most half of it as jitter, at most 30 s.
  const std::chrono::milliseconds bases[] = {800ms, 1600ms, 3200ms, 6400ms, 12800ms, 25600ms, 30000ms};
  // Brackets each wait from both sides. For the base 800 ms the clock moves 799 ms, where no list
  // may come, then 401 ms, which reaches 1200 ms, the base plus the largest jitter. For 25600 ms
  // the second step is 4401 ms, since the total stops at 30 s, and for 30000 ms it is 1 ms.
  for (auto base : bases) {
    SCOPED_TRACE(base.count());
    const auto lists = count("list");
    const auto shortest = std::min<std::chrono::milliseconds>(base, 30s);
    clock.advance(shortest - 1ms);
    std::this_thread::sleep_for(30ms);  // a loop that does not wait would have listed by now
    EXPECT_EQ(count("list"), lists) << "still waiting";
    clock.advance(std::min<std::chrono::milliseconds>(base / 2, 30s - shortest) + 1ms);
    // Waiting for the next sleeper as well leaves the loop asleep when the next round begins, so
    // its first advance counts in full.
    ASSERT_TRUE(eventually([&] { return count("list") == lists + 1 && clock.sleepers() == 1; }))
        << "one list, then the next wait";
  }
  EXPECT_EQ(count("list"), 3u + std::size(bases)) << "one list per wait, however long the server keeps refusing";
  EXPECT_EQ(loop.count("failed"), 0u) << "an expired version is no failure to show";
  // The refused Table list is the one list without a done: ten lists give nine.
  EXPECT_EQ(loop.count("done"), count("list") - 1);
}

// An ERROR event with code 410 inside an open watch is shown as the server's status, and the next watch starts
// from a new list after the back-off.
TEST_F(TableLoopAgainstSim, TheObjectPathShowsAnExpiryInsideAWatchAndListsAgainAfterTheBackOff) {
  sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "406"}}}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 1 && count("watch") == 1; }));
  // The watch request can be in the log before the simulator has an open watch to end, so the
  // control request is repeated until it reports that it ended one.
  ASSERT_TRUE(eventually([&] {
    return sim()
               .control("POST", "/clusters/" + cluster() + "/watches/end", json::object{{"how", "expire"}})
               .at("ended")
               .to_number<int>() == 1;
  })) << "the watch is open";
  ASSERT_TRUE(eventually([&] { return loop.count("failed") == 1 && clock.sleepers() == 1; }));
  const auto failed = loop.updates().back();
  EXPECT_TRUE(failed.starts_with("failed too old resource version: ")) << failed;
  EXPECT_TRUE(failed.ends_with(" (Expired)")) << failed;
  // These two are the refused Table list and the first object list. Unlike a watch refused with
  // 410 at its start, an expiry inside an open watch does not list again at once.
  EXPECT_EQ(count("list"), 2u) << "no list before the back-off";
  clock.advance(1200ms);  // 800 ms plus at most half of it as jitter
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 2 && count("watch") == 2; }));
  EXPECT_EQ(count("list"), 3u) << "the expired version is not watched again: a new list comes first";
}

TEST_F(TableLoopAgainstSim, TheObjectPathShowsAFailedWatchAndRetriesItAfterTheBackOff) {
  sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "406"}}}});
  sim().arm_fault(
      cluster(),
      json::object{
          {"path", "/api/v1/namespaces/default/pods"}, {"verb", "watch"}, {"status", 503}, {"message", "try later"}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("failed") == 1 && clock.sleepers() == 1; }));
  EXPECT_NE(loop.updates().back().find("try later"), std::string::npos) << loop.updates().back();
  // 700 ms is short of the 800 ms base, so no retry may have come yet. The next advance brings the
  // total to 2000 ms, past the longest first wait of 1200 ms.
  clock.advance(700ms);
  EXPECT_EQ(count("watch"), 1u);
  clock.advance(1300ms);  // 800 ms plus at most half of it as jitter
  ASSERT_TRUE(eventually([&] { return count("watch") == 2; })) << "the watch is tried again from the same version";
  // A failed watch says nothing against the version, so the loop keeps it; only an expired version
  // costs a new list.
  EXPECT_EQ(count("list"), 2u) << "no new list";
}

TEST_F(TableLoopAgainstSim, ASelectorTheServerRefusesIsShownAndRetried) {
  qm::rt::ManualClock clock;
  // The parenthesis is left open, so the selector cannot be parsed and the list is refused.
  LoopRun loop(pods({"app in (", {}}), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("failed") == 1 && clock.sleepers() == 1; }));
  // The failure is the only update: no start goes out for a list that was refused.
  EXPECT_EQ(loop.updates().size(), 1u);
  clock.advance(1s);
  ASSERT_TRUE(eventually([&] { return loop.count("failed") == 2; }));
}

TEST_F(TableLoopAgainstSim, AStalledListEndsWhenTheTaskIsStopped) {
  sim().arm_fault(cluster(),
                  json::object{{"path", "/api/v1/namespaces/default/pods"}, {"verb", "list"}, {"stall", true}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  ASSERT_TRUE(eventually([&] { return count("list") == 1; }));
  // This is real time, not the manual clock, because the loop is held up in a socket read and not
  // in a back-off.
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(loop.finished()) << "a stalled body has no read time-out";
  loop.task().abort();
  EXPECT_TRUE(loop.task().wait_for(5s)) << "the abort reaches the socket read";
  // Being stopped is not a failure to show: the abort ends the task without a failed update, and
  // half a list has put out no start.
  EXPECT_TRUE(loop.updates().empty());
}

TEST_F(TableLoopAgainstSim, AStalledWatchEndsWhenTheTaskIsStopped) {
  // SetUp left Tables served, so the watch that stalls here is the Table path's. The done awaited
  // below shows that the list before it came whole.
  sim().arm_fault(cluster(),
                  json::object{{"path", "/api/v1/namespaces/default/pods"}, {"verb", "watch"}, {"stall", true}});
  qm::rt::ManualClock clock;
  LoopRun loop(pods(), clock);
  ASSERT_TRUE(eventually([&] { return loop.count("done") == 1 && count("watch") == 1; }));
  loop.task().abort();
  EXPECT_TRUE(loop.task().wait_for(5s));
}

// What the client cannot read reaches the user as the client's own text, and the loop goes on after its back-off.
TEST_F(TableLoopAgainstSim, UnreadableAnswersAreShownWithTheClientsTexts) {
  const std::string pods_path = "/api/v1/namespaces/default/pods";
  // In the second case nth is 2 because the first list is the refused Table list. A garbled list
  // never got as far as a watch, so one watch follows in the end; a garbled watch is opened again,
  // which makes two.
  const struct {
    const char* description;
    const char* tables;  // how the server answers Table requests for pods
    json::object fault;
    const char* shown;    // the start of the Failed text
    const char* added;    // a pod added once the watch is open, so that the watch has a line to garble
    std::size_t watches;  // watch requests once the loop went on
  } cases[] = {
      {"a table list that is not JSON",
       "serve",
       {{"verb", "list"}, {"invalidUtf8", true}},
       "Error deserializing response: ",
       nullptr,
       1},
      {"an object list that is not JSON",
       "406",
       {{"verb", "list"}, {"nth", 2}, {"invalidUtf8", true}},
       "Error deserializing response: ",
       nullptr,
       1},
      {"an object watch line that is not UTF-8",
       "406",
       {{"verb", "watch"}, {"invalidUtf8", true}},
       "Error reading events stream: stream did not contain valid UTF-8",
       "garbled",
       2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    SetUp();
    sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", c.tables}}}});
    json::object fault = c.fault;
    // The cases leave the path out, and since they are const the fault is copied before the path
    // is added.
    fault["path"] = pods_path;
    sim().arm_fault(cluster(), fault);
    qm::rt::ManualClock clock;
    LoopRun loop(pods(), clock);
    // The pod must come after the watch is open: put in earlier it would be a row of the list, and
    // the watch would have no line to garble.
    if (c.added) {
      ASSERT_TRUE(eventually([&] { return count("watch") == 1; }));
      put_pod(c.added);
    }
    ASSERT_TRUE(eventually([&] { return loop.count("failed") == 1 && clock.sleepers() == 1; }));
    const auto failed = loop.updates().back();
    EXPECT_TRUE(failed.starts_with(std::string("failed ") + c.shown)) << failed;
    // 30 s is the most the object watcher waits, so the back-off is over whatever its jitter was.
    clock.advance(30s);
    // The done stays at one in every case: after a garbled list it comes from the second try,
    // after a garbled watch it is the first list's, since no new list was made.
    ASSERT_TRUE(eventually([&] { return loop.count("done") == 1 && count("watch") == c.watches; }))
        << "going on afterwards";
    EXPECT_EQ(loop.count("failed"), 1u);
  }
}

// A non-empty uid is the key; otherwise namespace and name are joined by a slash. A missing part
// reads as empty and the slash stays, so an object without metadata still gets the key "/" and no
// error.
TEST(ObjectWatcher, DeletedObjectKeys) {
  struct Case {
    const char* description;
    std::string object;
    std::string expected;
  };
  const Case cases[] = {
      {"the uid", R"({"metadata":{"uid":"u-1","namespace":"a","name":"b"}})", "u-1"},
      {"no uid: namespace and name", R"({"metadata":{"namespace":"a","name":"b"}})", "a/b"},
      {"cluster-scoped without uid", R"({"metadata":{"name":"b"}})", "/b"},
      {"an empty uid counts as none", R"({"metadata":{"uid":"","name":"b"}})", "/b"},
      {"no metadata at all", R"({"kind":"Pod"})", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::table::deleted_object_key(json::parse(c.object)), c.expected);
  }
}

TEST(ObjectWatcher, BackOffDoublesToThirtySecondsAndStartsOverAfterTwoQuietMinutes) {
  qm::table::WatcherBackoff backoff;
  auto t = qm::rt::Clock::time_point{} + 1h;
  std::vector<long> waits;
  for (int i = 0; i < 8; ++i) {
    // A jitter of 0.0 leaves the bare steps, so they compare exactly: 800 ms doubles five times to
    // 25600 ms, and the next doubling, 51200 ms, is cut to 30000 ms.
    waits.push_back(std::chrono::duration_cast<std::chrono::milliseconds>(backoff.next(t, 0.0)).count());
    t += 1s;
  }
  EXPECT_EQ(waits, (std::vector<long>{800, 1600, 3200, 6400, 12800, 25600, 30000, 30000}));
  // The loop left t one second after its last error, so this error comes 101 s after that one. The
  // next comes exactly 120 s after this, which already counts as quiet.
  EXPECT_EQ(backoff.next(t + 100s, 0.0), 30s) << "errors closer than two minutes keep the back-off";
  EXPECT_EQ(backoff.next(t + 100s + 120s, 0.0), 800ms) << "two quiet minutes start it over";
  // One second after the restart this is the second step, 1600 ms, and jitter may add up to half
  // of it, hence the bounds 1600 and 2400 ms.
  auto jittered = backoff.next(t + 100s + 121s, 0.99);
  EXPECT_GT(jittered, 1600ms);
  EXPECT_LT(jittered, 2400ms);
}

}  // namespace
