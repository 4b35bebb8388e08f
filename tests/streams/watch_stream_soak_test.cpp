// A fault soak of one live table: the pods of all namespaces (lists of three pages), watched while they churn and the
// server misbehaves a hundred times, one fault at a time (cut and stalled bodies, on the first page of a list or a
// later one, 410s, 500s, 401s, 403s and 429s, bodies a byte at a time, lines that are not JSON or not UTF-8, slow
// answers, expired watches, compactions, a continue token that expires in the middle of a list, a server that goes
// down and comes back). After each fault the rows the page holds must be exactly the server's pods, and a refusal
// must have reached the page as the server's message and reason.
//
// Nothing here waits for time to pass: the stream's clock is advanced by a driver thread, each fault is armed only
// after the one before has fired (the simulator counts them), and the page is known to have caught up by a marker
// write. Real time only bounds each wait against a hang. The soak runs with a few fixed seeds and one drawn afresh
// each run, which it prints; QM_SOAK_SEED sets that one, to repeat a run's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "kube/request.hpp"
#include "runtime/runtime.hpp"
#include "streams/watch_stream.hpp"
#include "support/sim.hpp"
#include "support/table_rows.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

constexpr std::string_view pods_path = "/api/v1/pods";
constexpr int fault_count = 100;
// More than two pages of 500 (the list's page size), churn's creations and deletions included.
constexpr int pod_count = 1200;
constexpr int churn_per_second = 40;
constexpr auto wait_limit = 60s;  // against a hang only

// The page's end of the stream: the rows by uid, built from the messages as the page builds them (an upsert puts
// rows, a delete removes uids, a "synced" drops every row it does not name).
class PageView final : public qm::seam::Channel {
 public:
  void send(std::string message) override {
    auto m = json::parse(message).as_object();
    std::lock_guard lock(mutex_);
    qm::test::apply_row_message(rows_, m);
    const auto type = m.at("type").as_string();
    if (type == "synced") ++synced_;
    if (type == "error") error_texts_.push_back(std::string(m.at("message").as_string()));
  }
  bool closed() const override { return false; }

  qm::test::RowsByUid rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
  }
  bool holds(const std::string& uid) const {
    std::lock_guard lock(mutex_);
    return rows_.contains(uid);
  }
  int synced() const {
    std::lock_guard lock(mutex_);
    return synced_;
  }
  int errors() const {
    std::lock_guard lock(mutex_);
    return static_cast<int>(error_texts_.size());
  }
  // The texts of the errors shown from the `first` on.
  std::vector<std::string> error_texts(int first) const {
    std::lock_guard lock(mutex_);
    return {error_texts_.begin() + first, error_texts_.end()};
  }

 private:
  mutable std::mutex mutex_;
  qm::test::RowsByUid rows_;
  int synced_ = 0;
  std::vector<std::string> error_texts_;
};

// Moves the stream's clock 200 ms every millisecond of real time, so that back-offs of up to 30 s, the spacing of
// short watches and the batching ticks all pass within moments, whatever the machine's speed.
class ClockDriver {
 public:
  explicit ClockDriver(qm::rt::ManualClock& clock)
      : thread_([this, &clock] {
          while (running_) {
            clock.advance(200ms);
            std::this_thread::sleep_for(1ms);
          }
        }) {}
  ~ClockDriver() {
    running_ = false;
    thread_.join();
  }

 private:
  std::atomic<bool> running_{true};
  std::thread thread_;
};

// One disturbance of the soak. `armed` ones are simulator faults on the pods path, for one request of `verb`.
enum class Action { armed, expire_watch, compaction, expired_continue, restart };

struct Disturbance {
  const char* name;
  Action action;
  const char* verb;  // armed only
  json::object fault;
  // The watch is ended as soon as the fault has met it: a watch sent a byte per chunk costs the debug build about
  // 20 us a byte, slower than the churn's events come, so left open it would fall ever further behind.
  bool end_once_met = false;
  // The error text the page must be shown for the fault, when it is one the page is told about word for word.
  std::string shown = {};
};

// The refusals a real server gives, with the captured texts where there are captures (401, 403).
std::string forbidden_message(std::string_view verb) {
  return "pods is forbidden: User \"admin\" cannot " + std::string(verb) +
         " resource \"pods\" in API group \"\" at the cluster scope";
}
constexpr const char* too_many_requests = "Too many requests, please try again later.";

std::vector<Disturbance> disturbances() {
  std::vector<Disturbance> out;
  for (const char* verb : {"list", "watch"}) {
    out.push_back({"cut mid-body", Action::armed, verb, {{"dropMidBody", true}}});
    out.push_back({"stall, then cut", Action::armed, verb, {{"stall", true}}});  // stallMs drawn per use
    out.push_back({"410", Action::armed, verb, {{"status", 410}}});
    out.push_back({"500", Action::armed, verb, {{"status", 500}}});
    out.push_back({"500 with a message",
                   Action::armed,
                   verb,
                   {{"status", 500}, {"message", "soak: the server is busy"}},
                   false,
                   "soak: the server is busy (InternalError)"});
    out.push_back({"401",
                   Action::armed,
                   verb,
                   {{"status", 401}, {"message", "Unauthorized"}},
                   false,
                   "Unauthorized (Unauthorized)"});
    out.push_back({"403",
                   Action::armed,
                   verb,
                   {{"status", 403}, {"message", forbidden_message(verb)}},
                   false,
                   forbidden_message(verb) + " (Forbidden)"});
    out.push_back({"429",
                   Action::armed,
                   verb,
                   {{"status", 429}, {"message", too_many_requests}},
                   false,
                   std::string(too_many_requests) + " (TooManyRequests)"});
    out.push_back(
        {"one byte per chunk", Action::armed, verb, {{"splitBytes", true}}, verb == std::string_view("watch")});
    out.push_back({"invalid UTF-8", Action::armed, verb, {{"invalidUtf8", true}}});
    out.push_back({"slow answer", Action::armed, verb, {{"delayMs", 0}}});  // delayMs drawn per use
  }
  // The pages after the first: the faults meet the second or third list request after they are armed, which are
  // the later pages of the next list.
  out.push_back({"500 on the second page", Action::armed, "list", {{"status", 500}, {"nth", 2}}});
  out.push_back({"cut mid-body on the third page", Action::armed, "list", {{"dropMidBody", true}, {"nth", 3}}});
  out.push_back({"stall, then cut, on the second page", Action::armed, "list", {{"stall", true}, {"nth", 2}}});
  out.push_back({"401 on the third page",
                 Action::armed,
                 "list",
                 {{"status", 401}, {"message", "Unauthorized"}, {"nth", 3}},
                 false,
                 "Unauthorized (Unauthorized)"});
  out.push_back({"continue token expired mid-list", Action::expired_continue, "", {}});
  out.push_back({"non-JSON line", Action::armed, "watch", {{"nonJsonLine", true}}});
  out.push_back({"watch expired (ERROR 410)", Action::expire_watch, "", {}});
  out.push_back({"compaction", Action::compaction, "", {}});
  out.push_back({"restart", Action::restart, "", {}});
  return out;
}

json::object pod_in(std::string_view namespace_name, std::string_view name) {
  json::object container{{"name", "c"}, {"image", "soak:1"}};
  json::object object{{"apiVersion", "v1"},
                      {"kind", "Pod"},
                      {"metadata", json::object{{"name", name}, {"namespace", namespace_name}}},
                      {"spec", json::object{{"containers", json::array{container}}}}};
  return {{"resource", "pods"}, {"object", std::move(object)}};
}
json::object pod(std::string_view name) { return pod_in("default", name); }

// The seed of a run: a fixed one, or (absent) QM_SOAK_SEED when it is set, else one drawn afresh.
std::uint64_t soak_seed(std::optional<std::uint64_t> fixed) {
  if (fixed) return *fixed;
  if (const char* text = std::getenv("QM_SOAK_SEED")) return std::strtoull(text, nullptr, 10);
  return std::random_device{}();
}

class FaultSoak : public ::testing::TestWithParam<std::optional<std::uint64_t>> {
 protected:
  FaultSoak() : base_("/clusters/" + sim_.cluster().name) {}
  // The stream goes before the clock, the page and the simulator it uses.
  void TearDown() override {
    task_.abort();
    EXPECT_TRUE(task_.wait_for(10s));
  }

  std::string cluster() const { return sim_.cluster().name; }

  // Polls `done` until it holds; false (with what was awaited and where the run stands) after the limit.
  bool wait_for(const std::function<bool()>& done, std::string_view what) {
    const auto end = std::chrono::steady_clock::now() + wait_limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > end) {
        ADD_FAILURE() << "no end to: " << what << " (seed " << seed_ << ", " << page_->synced() << " lists, "
                      << page_->errors() << " errors shown, " << clock_.sleepers() << " timers asleep)\n"
                      << recent_requests();
        return false;
      }
      std::this_thread::sleep_for(2ms);
    }
    return true;
  }

  std::string recent_requests() {
    std::ostringstream out;
    auto log = sim_.request_log(cluster());
    for (std::size_t i = log.size() > 8 ? log.size() - 8 : 0; i < log.size(); ++i) {
      const auto& e = log[i].as_object();
      const auto* status = e.if_contains("status");
      out << "  " << json::serialize(e.at("time")) << " " << json::serialize(e.at("verb")) << " "
          << json::serialize(e.at("query")) << " -> " << (status ? json::serialize(*status) : std::string("(open)"))
          << "\n";
    }
    return out.str();
  }

  bool armed_fault_fired() {
    const auto faults = sim_.control("GET", base_ + "/faults");
    for (const auto& fault : faults.as_array()) {
      if (fault.at("fired").to_number<std::int64_t>() > 0) return true;
    }
    return false;
  }

  std::int64_t end_watches(std::string_view how) {
    return sim_.control("POST", base_ + "/watches/end", json::object{{"how", how}})
        .at("ended")
        .to_number<std::int64_t>();
  }

  // Arms the fault for the next request of `verb` and waits until a request met it. A list comes only with a
  // relist, so open watches are expired until one does; a watch comes once the open one has ended.
  bool arm_and_wait(json::object fault, std::string_view verb) {
    fault["path"] = pods_path;
    fault["verb"] = verb;
    fault["times"] = 1;
    sim_.arm_fault(cluster(), fault);
    const bool ok = wait_for(
        [&] {
          if (armed_fault_fired()) return true;
          end_watches(verb == "list" ? "expire" : "end");
          return false;
        },
        "a fault on " + std::string(verb) + ": " + json::serialize(fault));
    sim_.control("DELETE", base_ + "/faults");
    return ok;
  }

  // A new list after `before` lists: the page saw its "synced".
  bool wait_for_relist(int before, std::string_view what, std::string_view nudge = {}) {
    return wait_for(
        [&] {
          if (page_->synced() > before) return true;
          if (!nudge.empty()) end_watches(nudge);
          return false;
        },
        what);
  }

  // A compaction that the stream cannot miss: its watch is held (stalled) from a version older than the
  // compaction, then cut; coming back from that version meets a 410, as an ERROR event or at the watch's opening
  // as the switch says, and lists again.
  bool compaction(bool gone_at_open) {
    sim_.set_switches(cluster(), json::object{{"watchGoneAtOpen", gone_at_open}});
    if (!arm_and_wait({{"stall", true}}, "watch")) return false;
    sim_.control("POST", base_ + "/objects", pod("compaction-" + std::to_string(++compactions_)));
    sim_.control("POST", base_ + "/compact");
    const int before = page_->synced();
    EXPECT_GE(end_watches("cut"), 1) << "the held watch";
    return wait_for_relist(before, "a list after the compaction");
  }

  // Waits until the page has caught up with the server: churn stops, then a marker pod is created and deleted. Watch
  // events come in order and a list brings the whole state, so once the marker is on the page every earlier change
  // is too; once it is gone again, the batch that carried it is complete as well (deletions go after the rows).
  bool settle(int n) {
    sim_.control("POST", base_ + "/churn", json::object{{"rate", 0}, {"resources", json::array{"pods"}}});
    const std::string name = "marker-" + std::to_string(n);
    auto created = sim_.control("POST", base_ + "/objects", pod(name));
    const std::string uid(created.at("object").at("metadata").at("uid").as_string());
    if (!wait_for([&] { return page_->holds(uid); }, "the marker on the page")) {
      ADD_FAILURE() << "where the page differs from the server:\n" << differences();
      return false;
    }
    sim_.control("DELETE", base_ + "/objects?resource=pods&namespace=default&name=" + name + "&gracePeriodSeconds=0");
    return wait_for([&] { return !page_->holds(uid); }, "the marker gone from the page");
  }

  // A list whose continue token expires between its pages: the second page is held back until the history is
  // compacted, and the stream must start its list over. (Should the compaction come too late for the held page on
  // a slow machine, an expired watch brings the next list instead.)
  bool expired_continue() {
    if (!arm_and_wait({{"delayMs", 1000}, {"nth", 2}}, "list")) return false;
    const int before = page_->synced();
    sim_.control("POST", base_ + "/compact");
    return wait_for_relist(before, "a list after the continue token expired", "expire");
  }

  // The server goes down with the stream's watch open and comes back on the same port. While it is down the page is
  // told that the server cannot be reached.
  bool restart() {
    const int errors_before = page_->errors();
    sim_.control("POST", base_ + "/listener", json::object{{"state", "closed"}});
    const bool told = wait_for(
        [&] {
          for (const auto& text : page_->error_texts(errors_before))
            if (text.starts_with(unreachable_prefix)) return true;
          return false;
        },
        "the page told that the server is down");
    sim_.control("POST", base_ + "/listener", json::object{{"state", "open"}});
    for (const auto& text : page_->error_texts(errors_before)) {
      EXPECT_TRUE(text.starts_with(unreachable_prefix) || text.starts_with(stream_cut_prefix)) << text;
    }
    return told;
  }
  static constexpr std::string_view unreachable_prefix = "Cannot reach the API server: ";
  static constexpr std::string_view stream_cut_prefix = "Error reading events stream: ";

  // The page was shown `text` as one of the errors from the `first` on.
  bool shown(int first, const std::string& text) {
    return wait_for(
        [&] {
          const auto texts = page_->error_texts(first);
          return std::find(texts.begin(), texts.end(), text) != texts.end();
        },
        "the error \"" + text + "\" on the page");
  }

  void churn(std::int64_t seed) {
    sim_.control("POST", base_ + "/churn",
                 json::object{{"rate", churn_per_second}, {"resources", json::array{"pods"}}, {"seed", seed}});
  }

  // What differs between the page's rows and the server's pods, listed fresh; empty when they are equal.
  std::string differences() {
    const auto expected = qm::test::without_last_restart(server_rows());
    if (expected.empty()) return "  the server lists no pods\n";
    return qm::test::row_differences(qm::test::without_last_restart(page_->rows()), expected);
  }

  qm::test::RowsByUid server_rows() {
    ++checks_;
    return qm::test::listed_rows(client_, std::string(pods_path), "Pod");
  }

  qm::test::Sim sim_{{"--scenario", "empty"}};
  std::string base_;
  qm::kube::Client client_ = qm::test::sim_client(sim_, sim_.cluster().name);
  std::shared_ptr<PageView> page_ = std::make_shared<PageView>();
  qm::rt::ManualClock clock_;
  std::uint64_t seed_ = soak_seed(GetParam());
  int compactions_ = 0;
  int checks_ = 0;  // lists of the test's own
  std::atomic<int> ended_{0};
  qm::rt::TaskHandle task_;
};

TEST_P(FaultSoak, AfterAHundredFaultsDuringChurnThePageHoldsExactlyTheServersPods) {
  std::cout << "fault soak seed " << seed_ << " (QM_SOAK_SEED=" << seed_ << " repeats its faults)" << std::endl;
  const auto started = std::chrono::steady_clock::now();
  std::mt19937_64 random(seed_);
  const auto seed_text = static_cast<std::int64_t>(seed_ % 1'000'000);
  sim_.control("POST", base_ + "/seed",
               json::object{{"resource", "pods"},
                            {"count", pod_count},
                            {"seed", seed_text},
                            {"namespaces", json::array{"default", "demo", "team-a", "kube-system"}}});

  ClockDriver driver(clock_);
  task_ = qm::rt::spawn(qm::streams::run_watch_stream({client_, std::string(pods_path), "", "Pod", {}}, page_, clock_,
                                                      [this] { ++ended_; }));
  ASSERT_TRUE(wait_for([&] { return page_->synced() >= 1; }, "the first list"));

  // After every fault the churn pauses and the page must equal the server: a change the stream lost would
  // otherwise often be mended unseen by the list that a later fault brings.
  const auto kinds = disturbances();
  std::map<std::string, int> fired;
  for (int i = 0; i < fault_count; ++i) {
    const auto& kind = kinds[random() % kinds.size()];
    SCOPED_TRACE(testing::Message() << "fault " << i + 1 << ": " << kind.name << " " << kind.verb << " (seed " << seed_
                                    << ")");
    churn(seed_text + i);
    bool ok = false;
    switch (kind.action) {
      case Action::armed: {
        auto fault = kind.fault;
        if (fault.contains("stall")) fault["stallMs"] = 50 + static_cast<int>(random() % 200);
        if (fault.contains("delayMs")) fault["delayMs"] = 20 + static_cast<int>(random() % 150);
        const int errors_before = page_->errors();
        ok = arm_and_wait(fault, kind.verb);
        if (ok && kind.end_once_met) end_watches("end");
        if (ok && !kind.shown.empty()) ok = shown(errors_before, kind.shown);
        break;
      }
      case Action::expired_continue: ok = expired_continue(); break;
      case Action::restart: ok = restart(); break;
      case Action::expire_watch:
        ok = wait_for_relist(page_->synced(), "a list after the expired watch", "expire");
        break;
      case Action::compaction: ok = compaction(random() % 2 == 0); break;
    }
    ASSERT_TRUE(ok);
    ++fired[std::string(kind.name) + (*kind.verb ? std::string(" on ") + kind.verb : "")];
    ASSERT_TRUE(settle(i));
    const auto differ = differences();
    ASSERT_TRUE(differ.empty()) << "the page differs from the server:\n" << differ;
  }
  const auto pods = server_rows().size();
  EXPECT_EQ(ended_, 0) << "the stream never ends by itself";

  int lists = -checks_, watches = 0;
  for (const auto& entry : sim_.request_log(cluster())) {
    const auto& e = entry.as_object();
    if (e.at("path").as_string() != pods_path) continue;
    lists += e.at("verb").as_string() == "list";
    watches += e.at("verb").as_string() == "watch";
  }
  const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::cout << "fault soak: " << fault_count << " faults in " << seconds << " s, " << pods << " pods at the end; the "
            << "stream asked for " << lists << " lists and " << watches << " watches; the page saw " << page_->synced()
            << " lists and " << page_->errors() << " errors\n";
  for (const auto& [name, n] : fired) std::cout << "  " << n << " x " << name << "\n";
}

// A large table read as lists of one namespace each, several at once, while pods are created, changed and deleted
// during the lists, a namespace appears in the middle of them, and a list now and then meets a 410 or a 429. After
// every list the page must hold exactly the server's pods.
TEST_P(FaultSoak, ListsOfOneNamespaceEachDuringChurnGiveExactlyTheServersPods) {
  std::cout << "namespace list soak seed " << seed_ << std::endl;
  std::mt19937_64 random(seed_);
  const auto seed_text = static_cast<std::int64_t>(seed_ % 1'000'000);
  const json::array namespaces{"ns-a", "ns-b", "ns-c", "ns-d", "ns-e"};
  // Over two pages in each namespace; lists slow enough that the churn and the new namespaces land during them.
  sim_.control("POST", base_ + "/seed",
               json::object{{"resource", "pods"}, {"count", 3000}, {"seed", seed_text}, {"namespaces", namespaces}});
  sim_.set_switches(cluster(), json::object{{"pageLatencyMs", 40}});

  qm::table::LoopInputs inputs{client_, std::string(pods_path), "", "Pod", {}};
  inputs.namespace_path = [](std::string_view name) { return qm::kube::resource_path("", "v1", "pods", name); };
  inputs.namespace_lists_above = 1000;
  ClockDriver driver(clock_);
  task_ = qm::rt::spawn(qm::streams::run_watch_stream(std::move(inputs), page_, clock_, [this] { ++ended_; }));
  ASSERT_TRUE(wait_for([&] { return page_->synced() >= 1; }, "the first list"));

  constexpr int rounds = 12;
  std::map<std::string, int> disturbed;
  for (int i = 0; i < rounds; ++i) {
    SCOPED_TRACE(testing::Message() << "round " << i + 1 << " (seed " << seed_ << ")");
    churn(seed_text + i);
    const auto disturbance = random() % 3;
    const std::string listed_namespace(namespaces[random() % namespaces.size()].as_string());
    json::object fault{{"path", "/api/v1/namespaces/" + listed_namespace + "/pods"}, {"verb", "list"}, {"times", 1}};
    if (disturbance == 1) fault["status"] = 410;
    if (disturbance == 2) {
      fault["status"] = 429;
      fault["message"] = too_many_requests;
    }
    if (disturbance != 0) sim_.arm_fault(cluster(), fault);
    ++disturbed[disturbance == 0 ? "none" : disturbance == 1 ? "410" : "429"];
    const int before = page_->synced();
    end_watches("expire");
    sim_.control("POST", base_ + "/objects", pod_in("new-" + std::to_string(i), "late-" + std::to_string(i)));
    ASSERT_TRUE(wait_for_relist(before, "a list after the expired watch", "expire"));
    sim_.control("DELETE", base_ + "/faults");
    ASSERT_TRUE(settle(i));
    const auto differ = differences();
    ASSERT_TRUE(differ.empty()) << "the page differs from the server:\n" << differ;
  }
  EXPECT_EQ(ended_, 0) << "the stream never ends by itself";

  std::set<std::string> listed;
  for (const auto& entry : sim_.request_log(cluster())) {
    const auto& e = entry.as_object();
    const std::string path(e.at("path").as_string());
    if (e.at("verb").as_string() == "list" && path.starts_with("/api/v1/namespaces/") && path.ends_with("/pods")) {
      listed.insert(path);
    }
  }
  for (const auto& ns : namespaces) {
    EXPECT_TRUE(listed.contains("/api/v1/namespaces/" + std::string(ns.as_string()) + "/pods"))
        << ns << " was listed on its own";
  }
  std::cout << "namespace list soak: " << rounds << " lists during churn, " << listed.size()
            << " namespaces listed apart;";
  for (const auto& [name, n] : disturbed) std::cout << " " << n << " x " << name;
  std::cout << std::endl;
}

// A few fixed seeds, the same in every run, and one drawn afresh (printed at the start of its output).
INSTANTIATE_TEST_SUITE_P(Seeds, FaultSoak,
                         ::testing::Values(std::optional<std::uint64_t>(11), std::optional<std::uint64_t>(2024),
                                           std::optional<std::uint64_t>(777001), std::nullopt),
                         [](const auto& info) {
                           return info.param ? "Seed" + std::to_string(*info.param) : std::string("RandomSeed");
                         });

}  // namespace
