// Live tables under churn: simulated clusters of many pods each, a steady rate of changes across them, and one
// watch stream per cluster in this process, each sending to a channel that only records what arrives and when.
// Prints the CPU time this process used while the churn ran (the simulator runs in a process of its own), the
// messages and rows per second, and the latency from the simulator's write of a change to the message that
// carries it.
//
//   table_churn_bench [--seconds 60] [--clusters 3] [--pods 20000] [--rate 1000]
//
// --rate is the number of changes per second across all clusters.
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/json.hpp>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "seam/host.hpp"
#include "streams/watch_stream.hpp"
#include "support/kube_client.hpp"
#include "support/sim.hpp"

namespace {

namespace json = boost::json;
using namespace std::chrono_literals;

struct Options {
  double seconds = 60;
  int clusters = 3;
  int pods = 20'000;
  double rate = 1'000;
};

double number_option(std::string_view name, const char* text) {
  double value = 0;
  std::string_view s(text);
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || value <= 0)
    throw std::invalid_argument(std::string(name) + " needs a positive number, not \"" + text + "\"");
  return value;
}

Options parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    std::string_view name(argv[i]);
    if (i + 1 >= argc) throw std::invalid_argument(std::string(name) + " needs a value");
    const char* value = argv[++i];
    if (name == "--seconds") {
      options.seconds = number_option(name, value);
    } else if (name == "--clusters") {
      options.clusters = static_cast<int>(number_option(name, value));
    } else if (name == "--pods") {
      options.pods = static_cast<int>(number_option(name, value));
    } else if (name == "--rate") {
      options.rate = number_option(name, value);
    } else {
      throw std::invalid_argument("unknown option " + std::string(name));
    }
  }
  return options;
}

// Wall-clock milliseconds since the epoch: the simulator stamps its writes on the same clock.
double wall_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// User and system CPU time of this process so far.
struct CpuTime {
  double user = 0;
  double system = 0;
  double total() const { return user + system; }
  CpuTime operator-(const CpuTime& o) const { return {user - o.user, system - o.system}; }
};

CpuTime cpu_time() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds(usage.ru_utime), seconds(usage.ru_stime)};
}

// The page's end of one stream: keeps each message with the time it arrived, and nothing more, so that the
// figures measure the stream and not the recording.
class RecordingChannel final : public qm::seam::Channel {
 public:
  struct Received {
    double at_ms;
    std::string text;
  };

  void send(std::string message) override {
    const double at = wall_ms();
    if (message.starts_with(R"({"type":"synced")")) synced_.store(true);
    std::lock_guard lock(mutex_);
    received_.push_back({at, std::move(message)});
  }
  bool closed() const override { return false; }

  bool synced() const { return synced_.load(); }
  std::size_t count() const {
    std::lock_guard lock(mutex_);
    return received_.size();
  }
  std::vector<Received> since(std::size_t first) const {
    std::lock_guard lock(mutex_);
    return {received_.begin() + static_cast<std::ptrdiff_t>(first), received_.end()};
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Received> received_;
  std::atomic<bool> synced_{false};
};

struct Write {
  double at_ms;
  std::string uid;
  // False for an update that left the object's Table row as it was (the simulator compares the row before and
  // after): the table has nothing new to show for it.
  bool row_changed = true;
};

// When each uid was seen in a message ("upsert" rows, "delete" uids), in arrival order.
using Sightings = std::map<std::string, std::vector<double>, std::less<>>;

struct MessageCounts {
  std::size_t messages = 0;
  std::size_t rows = 0;  // upserted rows and deleted uids
};

MessageCounts read_messages(const std::vector<RecordingChannel::Received>& received, Sightings& sightings) {
  MessageCounts counts;
  for (const auto& message : received) {
    ++counts.messages;
    auto value = json::parse(message.text).as_object();
    auto type = value.at("type").as_string();
    if (type == "upsert") {
      for (const auto& row : value.at("rows").as_array()) {
        sightings[std::string(row.at("uid").as_string())].push_back(message.at_ms);
        ++counts.rows;
      }
    } else if (type == "delete") {
      for (const auto& uid : value.at("uids").as_array()) {
        sightings[std::string(uid.as_string())].push_back(message.at_ms);
        ++counts.rows;
      }
    }
  }
  return counts;
}

struct Latencies {
  std::vector<double> samples_ms;
  std::size_t unchanged = 0;   // updates that left the Table row as it was: nothing to show
  std::size_t superseded = 0;  // rewritten within two batching ticks, before a message carried them
  std::size_t lost = 0;        // changed the row, and no message carried their uid afterwards
};

// Two writes of one uid this close together may fall into one batch, and the later decides what the row shows: a
// change undone by it leaves nothing to send.
constexpr double coalescing_ms = 2 * std::chrono::duration<double, std::milli>(qm::streams::row_flush_period).count();

// Each write that changed its row against the first message that carried its uid at or after it. When the uid was
// written again meanwhile, that message shows the later state too: the user waited that long to see this change,
// unless the later write came within the coalescing time (then it is the later write that counts). A write that
// changed the row and was never followed by a message for its uid is lost.
void match_writes(std::vector<Write> writes, const Sightings& sightings, Latencies& out) {
  std::stable_sort(writes.begin(), writes.end(),
                   [](const Write& a, const Write& b) { return a.uid != b.uid ? a.uid < b.uid : a.at_ms < b.at_ms; });
  for (std::size_t i = 0; i < writes.size(); ++i) {
    const auto& write = writes[i];
    if (!write.row_changed) {
      ++out.unchanged;
      continue;
    }
    const bool has_next = i + 1 < writes.size() && writes[i + 1].uid == write.uid;
    const double next_ms = has_next ? writes[i + 1].at_ms : std::numeric_limits<double>::infinity();
    auto seen = sightings.find(write.uid);
    const double first_ms = [&] {
      if (seen == sightings.end()) return std::numeric_limits<double>::infinity();
      auto first = std::lower_bound(seen->second.begin(), seen->second.end(), write.at_ms);
      return first == seen->second.end() ? std::numeric_limits<double>::infinity() : *first;
    }();
    if (first_ms >= next_ms && next_ms - write.at_ms <= coalescing_ms) {
      ++out.superseded;
    } else if (first_ms == std::numeric_limits<double>::infinity()) {
      ++out.lost;
    } else {
      out.samples_ms.push_back(first_ms - write.at_ms);
    }
  }
}

double percentile(const std::vector<double>& sorted, double p) {
  if (sorted.empty()) return 0;
  auto index = static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
  return sorted[std::min(index, sorted.size() - 1)];
}

std::vector<Write> writes_of(qm::test::Sim& sim, const std::string& cluster) {
  std::vector<Write> writes;
  auto answer = sim.control("GET", "/clusters/" + cluster + "/churn/writes");
  for (const auto& w : answer.at("writes").as_array()) {
    const auto* changed = w.as_object().if_contains("rowChanged");
    writes.push_back(
        {w.at("at").to_number<double>(), std::string(w.at("uid").as_string()), !changed || changed->as_bool()});
  }
  return writes;
}

void run(const Options& options) {
  std::printf("table churn: %d clusters x %d pods, %.0f changes/s across them for %.0f s\n", options.clusters,
              options.pods, options.rate, options.seconds);
  qm::test::Sim sim({"--clusters", std::to_string(options.clusters), "--scenario", "empty"});
  for (std::size_t c = 0; c < sim.clusters().size(); ++c) {
    sim.control("POST", "/clusters/" + sim.cluster(c).name + "/seed",
                json::object{{"resource", "pods"}, {"count", options.pods}, {"seed", 100 + c}});
  }
  const auto kubeconfig = sim.kubeconfig();

  // One stream per cluster, all pods of all namespaces, as the page opens them.
  std::vector<std::shared_ptr<RecordingChannel>> pages;
  std::vector<qm::rt::TaskHandle> tasks;
  const auto list_started = std::chrono::steady_clock::now();
  for (const auto& cluster : sim.clusters()) {
    auto page = std::make_shared<RecordingChannel>();
    qm::table::LoopInputs inputs{qm::test::client_for(kubeconfig, cluster.name), "/api/v1/pods", "", "Pod", {}};
    tasks.push_back(
        qm::rt::spawn(qm::streams::run_watch_stream(std::move(inputs), page, qm::rt::steady_clock(), [] {})));
    pages.push_back(std::move(page));
  }
  const auto sync_deadline = list_started + 120s;
  while (!std::all_of(pages.begin(), pages.end(), [](const auto& p) { return p->synced(); })) {
    if (std::chrono::steady_clock::now() > sync_deadline) throw std::runtime_error("no \"synced\" within 120 s");
    std::this_thread::sleep_for(5ms);
  }
  std::printf("all streams synced after %.2f s\n",
              std::chrono::duration<double>(std::chrono::steady_clock::now() - list_started).count());
  std::this_thread::sleep_for(500ms);  // the lists' last ticks

  std::vector<std::size_t> firsts;
  for (const auto& page : pages) firsts.push_back(page->count());
  const CpuTime cpu_before = cpu_time();
  const auto churn_started = std::chrono::steady_clock::now();
  for (const auto& cluster : sim.clusters()) {
    sim.control(
        "POST", "/clusters/" + cluster.name + "/churn",
        json::object{
            {"rate", options.rate / options.clusters}, {"resources", json::array{"pods"}}, {"seed", 7}, {"log", true}});
  }
  std::this_thread::sleep_for(std::chrono::duration<double>(options.seconds));
  for (const auto& cluster : sim.clusters()) {
    sim.control("POST", "/clusters/" + cluster.name + "/churn", json::object{{"rate", 0}});
  }
  std::this_thread::sleep_for(500ms);  // the changes still on their way
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - churn_started).count();
  const CpuTime cpu = cpu_time() - cpu_before;

  for (const auto& task : tasks) task.abort();
  for (const auto& task : tasks) task.wait_for(5s);

  MessageCounts total;
  Latencies latencies;
  std::size_t writes_total = 0;
  for (std::size_t c = 0; c < pages.size(); ++c) {
    Sightings sightings;
    auto counts = read_messages(pages[c]->since(firsts[c]), sightings);
    total.messages += counts.messages;
    total.rows += counts.rows;
    auto writes = writes_of(sim, sim.cluster(c).name);
    writes_total += writes.size();
    match_writes(std::move(writes), sightings, latencies);
  }
  std::sort(latencies.samples_ms.begin(), latencies.samples_ms.end());

  std::printf("writes by the simulator:   %zu (%.0f/s)\n", writes_total, static_cast<double>(writes_total) / wall);
  std::printf(
      "core CPU:                  %.2f s (user %.2f, system %.2f) in %.1f s = %.1f%% of one core (goal: at most "
      "10%%)\n",
      cpu.total(), cpu.user, cpu.system, wall, 100 * cpu.total() / wall);
  std::printf("messages:                  %zu (%.1f/s)\n", total.messages, static_cast<double>(total.messages) / wall);
  std::printf("rows in messages:          %zu (%.0f/s)\n", total.rows, static_cast<double>(total.rows) / wall);
  const auto& s = latencies.samples_ms;
  std::printf("write to message latency:  p50 %.0f ms, p90 %.0f ms, p99 %.0f ms, max %.0f ms (%zu writes)\n",
              percentile(s, 0.5), percentile(s, 0.9), percentile(s, 0.99), s.empty() ? 0.0 : s.back(), s.size());
  std::printf("writes with no row change: %zu (the simulator's Table row was the same before and after)\n",
              latencies.unchanged);
  std::printf("writes superseded:         %zu (written again within %.0f ms, before a message carried them)\n",
              latencies.superseded, coalescing_ms);
  std::printf("writes lost:               %zu (the row changed, and no message carried it)\n", latencies.lost);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    run(parse_options(argc, argv));
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "table_churn_bench: %s\n", e.what());
    std::fprintf(stderr, "usage: table_churn_bench [--seconds 60] [--clusters 3] [--pods 20000] [--rate 1000]\n");
    return 1;
  }
}
