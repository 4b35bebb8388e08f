// Many clusters at once: three simulated clusters, each streamed to its own page through the real dispatcher. In
// the middle of the streams one cluster stops answering (its open watch goes quiet halfway through an event, and
// when the dead connection is cut nothing new gets past the TLS handshake) and one refuses connections. The healthy
// cluster's rows keep arriving as before, each failing cluster shows its own error, and once both recover every page
// holds exactly its server's pods again, changes made while they were down included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "support/core_on_sim.hpp"
#include "support/recording_page.hpp"
#include "support/sim.hpp"
#include "support/table_rows.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono_literals;
using WallClock = std::chrono::system_clock;

constexpr int pods_per_cluster = 300;
// The client's connect time-out, which a cluster that takes connections and never answers runs into.
constexpr auto connect_timeout = 10s;
const std::string unreachable = "Cannot reach the API server: ";

json::object pod(const std::string& name) {
  json::object container{{"name", "c"}, {"image", "tick:1"}};
  json::object object{{"apiVersion", "v1"},
                      {"kind", "Pod"},
                      {"metadata", json::object{{"name", name}, {"namespace", "default"}}},
                      {"spec", json::object{{"containers", json::array{container}}}}};
  return {{"resource", "pods"}, {"object", std::move(object)}};
}

// A new pod on a cluster every 100 ms, each with the time it was written: every one is a new row, so every one must
// reach the page.
class Ticker {
 public:
  struct Tick {
    std::string name;
    WallClock::time_point written;
  };

  Ticker(test::Sim& sim, std::string cluster)
      : thread_([this, &sim, cluster = std::move(cluster)] {
          for (int n = 0; running_; ++n) {
            Tick tick{"tick-" + std::to_string(n), WallClock::now()};
            sim.control("POST", "/clusters/" + cluster + "/objects", pod(tick.name));
            {
              std::lock_guard lock(mutex_);
              ticks_.push_back(std::move(tick));
            }
            std::this_thread::sleep_for(100ms);
          }
        }) {}
  ~Ticker() { stop(); }

  void stop() {
    running_ = false;
    if (thread_.joinable()) thread_.join();
  }
  std::vector<Tick> ticks() const {
    std::lock_guard lock(mutex_);
    return ticks_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Tick> ticks_;
  std::atomic<bool> running_{true};
  std::thread thread_;  // last: it starts once the rest is in place
};

// How long each tick written in [from, to) took to reach the page, in ms; -1 for one that never did.
std::vector<double> tick_latencies(const test::RecordingPage& page, const std::vector<Ticker::Tick>& ticks,
                                   WallClock::time_point from, WallClock::time_point to) {
  const auto messages = page.messages();
  const auto arrivals = page.arrivals();
  std::vector<double> out;
  for (const auto& tick : ticks) {
    if (tick.written < from || tick.written >= to) continue;
    double latency = -1;
    for (std::size_t i = 0; i < messages.size() && latency < 0; ++i) {
      if (messages[i].at("type").as_string() != "upsert") continue;
      for (const auto& row : messages[i].at("rows").as_array()) {
        if (row.at("name").as_string() != tick.name) continue;
        latency = std::chrono::duration<double, std::milli>(arrivals[i] - tick.written).count();
        break;
      }
    }
    out.push_back(latency);
  }
  return out;
}

std::string summary(std::vector<double> latencies) {
  if (latencies.empty()) return "no ticks";
  std::sort(latencies.begin(), latencies.end());
  char text[160];
  std::snprintf(text, sizeof text, "%zu ticks, p50 %.0f ms, max %.0f ms", latencies.size(),
                latencies[latencies.size() / 2], latencies.back());
  return text;
}

std::vector<std::string> error_texts(const test::RecordingPage& page) {
  std::vector<std::string> texts;
  for (const auto& message : page.of_type("error")) texts.emplace_back(message.at("message").as_string());
  return texts;
}

std::string joined(const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& text : texts) out += "\n  " + text;
  return out;
}

class ManyClusters : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) {
      sim_.control("POST", "/clusters/" + name(i) + "/seed",
                   json::object{{"resource", "pods"}, {"count", pods_per_cluster}, {"seed", 40 + i}});
    }
  }

  static std::string name(int index) { return names[index]; }
  std::shared_ptr<test::RecordingPage> page(int index) { return host_.page("qm-channel:" + std::to_string(index + 1)); }

  void watch_pods(int index) {
    auto started = app_.call("watch_start", R"({"context":")" + name(index) +
                                                R"(","kind":["","v1","Pod","pods",true],"namespace":null,)"
                                                R"("onEvent":"qm-channel:)" +
                                                std::to_string(index + 1) + R"("})");
    ASSERT_TRUE(started->resolved) << started->json;
  }

  void set_listener(int index, const char* state) {
    sim_.control("POST", "/clusters/" + name(index) + "/listener", json::object{{"state", state}});
  }

  // The rows the page of the cluster holds are exactly the server's pods (lastRestart aside).
  std::string differences(int index) {
    const auto server =
        test::without_last_restart(test::listed_rows(test::sim_client(sim_, name(index)), "/api/v1/pods", "Pod"));
    return test::row_differences(test::without_last_restart(test::rows_after(page(index)->messages())), server);
  }

  static constexpr const char* names[] = {"healthy", "hanging", "refusing"};
  test::Sim sim_{{"--clusters", "3", "--names", "healthy,hanging,refusing", "--scenario", "empty"}};
  test::PagesHost host_;
  test::CoreOnSim app_{sim_, host_};
};

TEST_F(ManyClusters, OneHangsAndOneRefusesWhileTheThirdStreamsOnAndAllThreeComeBackInSync) {
  constexpr int healthy = 0, hanging = 1, refusing = 2;
  for (int i = 0; i < 3; ++i) watch_pods(i);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(test::eventually([&] { return page(i)->count("synced") == 1; }, 30s)) << name(i) << " lists";
  }

  Ticker ticker(sim_, name(healthy));
  std::this_thread::sleep_for(2s);  // the healthy cluster's usual pace, before anything fails
  const auto faults_began = WallClock::now();
  set_listener(hanging, "silent");
  set_listener(refusing, "closed");
  // The hanging cluster's watch is cut once it has been silent a while, as a dead connection ends; its stream then
  // meets a server that takes connections and never completes a handshake.
  std::this_thread::sleep_for(500ms);
  sim_.control("POST", "/clusters/hanging/watches/end", json::object{{"how", "cut"}});

  const std::string timed_out = unreachable + "connection timed out after 10 s";
  const std::string refused = unreachable + "Connection refused (os error 111)";
  auto shows = [&](int index, const std::string& text) {
    const auto texts = error_texts(*page(index));
    return std::find(texts.begin(), texts.end(), text) != texts.end();
  };
  EXPECT_TRUE(test::eventually([&] { return shows(hanging, timed_out); }, connect_timeout + 20s))
      << "the hanging cluster's page shows its time-out; it shows:" << joined(error_texts(*page(hanging)));
  EXPECT_TRUE(test::eventually([&] { return shows(refusing, refused); }, 20s))
      << "the refusing cluster's page shows the refusal; it shows:" << joined(error_texts(*page(refusing)));
  // Each shows its own error and not the other's.
  EXPECT_FALSE(shows(refusing, timed_out)) << "the refusing cluster shows:" << joined(error_texts(*page(refusing)));
  EXPECT_FALSE(shows(hanging, refused)) << "the hanging cluster shows:" << joined(error_texts(*page(hanging)));

  // Changes while the two are down, which their pages must show once they are back.
  sim_.control("POST", "/clusters/hanging/objects", pod("made-while-hanging"));
  sim_.control("POST", "/clusters/refusing/objects", pod("made-while-refusing"));
  const auto recovered = WallClock::now();
  set_listener(hanging, "open");
  set_listener(refusing, "open");
  std::this_thread::sleep_for(1s);
  ticker.stop();

  // Every tick reached the healthy page, and none waited on the failing clusters: a tick held up behind them would
  // have taken at least the connect time-out.
  const auto ticks = ticker.ticks();
  auto all_arrived = [&] {
    auto latencies = tick_latencies(*page(healthy), ticks, faults_began - 1h, WallClock::now());
    return std::none_of(latencies.begin(), latencies.end(), [](double ms) { return ms < 0; });
  };
  EXPECT_TRUE(test::eventually(all_arrived, 10s)) << "a tick never reached the healthy page";
  const auto before = tick_latencies(*page(healthy), ticks, faults_began - 1h, faults_began);
  const auto during = tick_latencies(*page(healthy), ticks, faults_began, recovered);
  ASSERT_FALSE(during.empty());
  const double held_up_ms = std::chrono::duration<double, std::milli>(connect_timeout).count() / 2;
  EXPECT_LT(*std::max_element(during.begin(), during.end()), held_up_ms)
      << "the healthy cluster's rows waited on the failing ones";
  std::printf("healthy cluster, write to row on the page: before the faults %s; during them %s\n",
              summary(before).c_str(), summary(during).c_str());
  EXPECT_TRUE(error_texts(*page(healthy)).empty())
      << "the healthy cluster shows:" << joined(error_texts(*page(healthy)));

  // Back in sync: the refusing cluster's stream retries after a back-off that grew while it was down (up to 16 s).
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(name(i));
    std::string differ = differences(i);
    for (const auto give_up = std::chrono::steady_clock::now() + 60s;
         !differ.empty() && std::chrono::steady_clock::now() < give_up; differ = differences(i)) {
      std::this_thread::sleep_for(200ms);
    }
    EXPECT_EQ(differ, "") << "the page differs from the server";
  }
}

}  // namespace
}  // namespace qm
