// A fault soak: a pod table watched while pods churn and the server misbehaves at random (cut bodies, 410s,
// 500s, lines that are not JSON or not UTF-8, bodies sent a byte at a time). Once the faults and the churn stop,
// the rows the page holds must be exactly the simulator's pods.
#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <thread>

#include "runtime/runtime.hpp"
#include "streams/row_batcher.hpp"
#include "streams/watch_stream.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

// The page's table: rows by uid, kept as the page keeps them (a "synced" drops rows it does not name).
class PageTable final : public qm::app::Channel {
 public:
  void send(std::string message) override {
    auto m = json::parse(message).as_object();
    std::lock_guard lock(mutex_);
    const auto& type = m.at("type").as_string();
    if (type == "upsert") {
      for (const auto& row : m.at("rows").as_array()) rows_[std::string(row.at("uid").as_string())] = row;
    } else if (type == "delete") {
      for (const auto& uid : m.at("uids").as_array()) rows_.erase(std::string(uid.as_string()));
    } else if (type == "synced") {
      std::set<std::string> listed;
      for (const auto& uid : m.at("uids").as_array()) listed.insert(std::string(uid.as_string()));
      std::erase_if(rows_, [&](const auto& entry) { return !listed.contains(entry.first); });
      ++synced_;
    } else {
      ++errors_;
    }
  }
  bool closed() const override { return false; }
  std::map<std::string, json::value> rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  int synced() const {
    std::lock_guard lock(mutex_);
    return synced_;
  }
  int errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, json::value> rows_;
  int synced_ = 0;
  int errors_ = 0;
};

// The simulator's pods as the page shows them, by uid, from a fresh list.
std::map<std::string, json::value> listed_rows(const qm::kube::Client& client) {
  qm::table::ColumnIndexSlot slot;
  auto listed = qm::test::run(qm::table::list_table_rows(client, "/api/v1/pods", "", "Pod", {}, slot));
  EXPECT_TRUE(listed.has_value());
  std::map<std::string, json::value> rows;
  if (!listed) return rows;
  for (auto& row : listed->rows) {
    row.last_restart.reset();  // dated from the moment of listing
    rows[row.uid] = json::value_from(row);
  }
  return rows;
}

std::map<std::string, json::value> without_last_restart(std::map<std::string, json::value> rows) {
  for (auto& [uid, row] : rows) row.as_object().erase("lastRestart");
  return rows;
}

TEST(WatchSoak, AfterAHundredFaultsDuringChurnThePageHoldsExactlyTheServersPods) {
  qm::test::Sim sim({"--scenario", "empty"});
  const std::string cluster = sim.cluster().name;
  const std::string base = "/clusters/" + cluster;
  sim.control("POST", base + "/seed", json::object{{"resource", "pods"}, {"count", 100}, {"seed", 9}});
  auto client = qm::test::sim_client(sim, cluster);

  auto page = std::make_shared<PageTable>();
  qm::rt::ManualClock clock;
  // The first watch is cut like every later one (see the rounds below).
  sim.arm_fault(cluster, json::object{{"path", "/api/v1/pods"}, {"verb", "watch"}, {"dropMidBody", true}});
  sim.control("POST", base + "/churn", json::object{{"rate", 200}, {"resources", json::array{"pods"}}, {"seed", 4}});
  auto task = qm::rt::spawn(qm::streams::run_watch_stream({client, "/api/v1/pods", "", "Pod", {}}, page, clock, [] {}));
  ASSERT_TRUE(qm::test::eventually([&] { return page->synced() >= 1; }));
  std::mt19937 random(std::random_device{}());
  const std::vector<json::object> on_lists = {
      {{"status", 410}},       {{"status", 500}, {"message", "soak"}}, {{"dropMidBody", true}}, {{"splitBytes", true}},
      {{"invalidUtf8", true}},
  };
  const std::vector<json::object> on_watches = {
      {{"status", 410}},       {{"status", 500}, {"message", "soak"}},
      {{"dropMidBody", true}}, {{"nonJsonLine", true}, {"dropMidBody", true}},
      {{"invalidUtf8", true}},
  };
  constexpr int per_round = 4;
  // How many of the round's random faults (armed first) fired.
  auto random_faults_fired = [&] {
    const auto faults = sim.control("GET", base + "/faults");
    int n = 0;
    for (std::size_t i = 0; i < faults.as_array().size() && i < per_round; ++i) {
      n += faults.as_array()[i].at("fired").as_int64() > 0;
    }
    return n;
  };
  // Both the loop and the 100 ms tick asleep: no request is under way, so the faults can be changed.
  auto settled = [&] { return qm::test::eventually([&] { return clock.sleepers() == 2; }, 5s); };

  // The clock moves only here. Faults meet new requests only, so each round arms its random fault and behind it
  // a fault that, for ever, cuts every watch (or fails it, so that the stream lists again for a list fault):
  // every request of the round ends in a sleep, and the round ends with the stream asleep.
  int fired_total = 0;
  for (int round = 0; round < 50 && fired_total < 100; ++round) {
    ASSERT_TRUE(settled()) << "round " << round;
    sim.control("DELETE", base + "/faults");
    bool any_on_list = false;
    for (int i = 0; i < per_round; ++i) {
      const bool on_list = random() % 3 == 0;
      any_on_list = any_on_list || on_list;
      json::object fault = on_list ? on_lists[random() % on_lists.size()] : on_watches[random() % on_watches.size()];
      fault["path"] = "/api/v1/pods";
      fault["verb"] = on_list ? "list" : "watch";
      sim.arm_fault(cluster, fault);
    }
    json::object cut{{"path", "/api/v1/pods"}, {"verb", "watch"}, {"times", 0}};
    if (any_on_list) {
      cut["status"] = 500;
    } else {
      cut["dropMidBody"] = true;
    }
    sim.arm_fault(cluster, cut);
    qm::test::eventually(
        [&] {
          if (random_faults_fired() == per_round) return true;
          clock.advance(10s);
          return false;
        },
        500ms);
    fired_total += random_faults_fired();
  }
  EXPECT_GE(fired_total, 100);
  ASSERT_TRUE(settled());
  sim.control("POST", base + "/churn", json::object{{"rate", 0}, {"resources", json::array{"pods"}}});
  sim.control("DELETE", base + "/faults");

  // From here time runs freely: back-offs of up to 30 s pass in a few milliseconds.
  std::atomic<bool> running{true};
  std::thread time_machine([&] {
    while (running) {
      clock.advance(50ms);
      std::this_thread::sleep_for(1ms);
    }
  });
  // The page converges on the server's pods without any help: the watch or a relist brings every change.
  std::map<std::string, json::value> expected;
  bool converged = qm::test::eventually(
      [&] {
        expected = listed_rows(client);
        return without_last_restart(page->rows()) == expected;
      },
      30s);
  running = false;
  time_machine.join();
  task.abort();
  EXPECT_TRUE(task.wait_for(5s));
  EXPECT_TRUE(converged);
  auto held = without_last_restart(page->rows());
  EXPECT_EQ(held.size(), expected.size());
  for (const auto& [uid, row] : expected) {
    auto it = held.find(uid);
    if (it == held.end()) {
      ADD_FAILURE() << "missing on the page: " << json::serialize(row);
    } else if (it->second != row) {
      ADD_FAILURE() << "differs: page " << json::serialize(it->second) << " server " << json::serialize(row);
    }
  }
  for (const auto& [uid, row] : held) {
    if (!expected.contains(uid)) ADD_FAILURE() << "gone from the server, still on the page: " << json::serialize(row);
  }
  EXPECT_GT(page->errors(), 0) << "some faults are failures the page is shown";
  EXPECT_GT(page->synced(), 1) << "some faults lead to a new list";
  RecordProperty("errors_shown", page->errors());
  RecordProperty("synced", page->synced());
}

}  // namespace
