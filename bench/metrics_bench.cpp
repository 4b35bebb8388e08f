// The metrics commands at scale. The usage history after 24 hours of the page's 15 s poll over 3 clusters of 20k
// pods: heap bytes per pod (the allocator's own count) and samples kept per pod. `pod_usage` per call at 1k and 20k
// pods with the pod specs cached, as the page calls it every 15 s (fetch and parse, join, record, answer); one
// listing of the pod specs at 20k pods (time, bytes the cluster sent, peak memory); and `kubectl top pods -A` on
// the same cluster as the peer.
// Starts its own simulator; run by `scripts/bench.sh metrics`.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <malloc.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "app/app_state.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/usage_history.hpp"
#include "metrics/usage_json.hpp"
#include "metrics/usage_reports.hpp"
#include "runtime/clock.hpp"
#include "state/temp_folder.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"

extern char** environ;

namespace {

namespace json = boost::json;
namespace metrics = qm::metrics;

constexpr int kClusters = 3;
constexpr int kHistoryPods = 20000;
constexpr std::int64_t kPollMs = 15'000;
constexpr std::int64_t kDayMs = 86'400'000;

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The allocator's bytes in use: small blocks and the large ones it maps on their own (the history's hash table).
std::size_t heap_in_use() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

// Every poll of a day records one sample of every pod of every cluster, as `pod_usage` does; the last poll also
// gives each pod its container list. Memory is what the allocator holds for the history afterwards.
void BM_HistoryAfterADay(benchmark::State& bench) {
  std::vector<std::string> names;
  for (int i = 0; i < kHistoryPods; ++i)
    names.push_back("workload-" + std::to_string(i % 400) + "-7f9c8d6b5-" + std::to_string(i));
  for (auto _ : bench) {
    const std::size_t before = heap_in_use();
    auto history = std::make_unique<metrics::UsageHistory>();
    const std::int64_t start = 1'750'000'000'000;
    for (std::int64_t t = start; t <= start + kDayMs; t += kPollMs) {
      const bool last = t + kPollMs > start + kDayMs;
      for (int c = 0; c < kClusters; ++c) {
        const std::string context = "cluster-" + std::to_string(c);
        for (int i = 0; i < kHistoryPods; ++i) {
          std::vector<metrics::ContainerUsage> containers;
          if (last) containers = {{"app", 0.25, 134217728.0}, {"istio-proxy", 0.01, 50331648.0}};
          const float cpu = 0.001f * static_cast<float>((i + t / kPollMs) % 500);
          metrics::record_usage_sample(*history, context, "team-" + std::to_string(i % 20), names[i],
                                       metrics::UsageSample{t, cpu, 1.0e8f}, std::move(containers));
        }
      }
    }
    const std::size_t after = heap_in_use();
    const double pods = static_cast<double>(history->entries());
    auto view = history->read("cluster-0", "team-0", names[0], 0);
    bench.counters["pods"] = pods;
    bench.counters["heap_bytes_per_pod"] = static_cast<double>(after - before) / pods;
    bench.counters["counted_bytes_per_pod"] = static_cast<double>(history->approximate_bytes()) / pods;
    bench.counters["samples_per_pod"] = view ? static_cast<double>(view->samples.size()) : 0.0;
    bench.counters["heap_MiB"] = static_cast<double>(after - before) / (1 << 20);
  }
}
BENCHMARK(BM_HistoryAfterADay)->Iterations(1)->Unit(benchmark::kSecond);

// One simulator per pod count, serving metrics, with an application state whose kubeconfig is the simulator's.
struct Cluster {
  std::unique_ptr<qm::test::Sim> sim;
  qm::test::TempFolder home;
  std::unique_ptr<qm::AppState> state;
};

Cluster& cluster_of(int pods) {
  static std::map<int, Cluster> clusters;
  auto [it, fresh] = clusters.try_emplace(pods);
  if (!fresh) return it->second;
  Cluster& c = it->second;
  c.sim = std::make_unique<qm::test::Sim>(std::vector<std::string>{"--scenario", "empty", "--metrics", "serve"});
  const std::string name = c.sim->cluster().name;
  for (auto [resource, count] : {std::pair<const char*, int>{"nodes", 50}, {"pods", pods}}) {
    c.sim->control("POST", "/clusters/" + name + "/seed",
                   json::object{{"resource", resource}, {"count", count}, {"seed", 1}});
  }
  ::setenv("KUBECONFIG", c.sim->kubeconfig_path().c_str(), 1);
  c.state = qm::load_app_state(c.home / "settings.json");
  return c;
}

double bytes_sent(Cluster& c) {
  double total = 0;
  for (const json::value& entry : c.sim->request_log(c.sim->cluster().name)) {
    if (const json::value* bytes = entry.as_object().if_contains("bytes")) total += bytes->to_number<double>();
  }
  return total;
}

// Steady state: the specs are listed once before the timing, then each call fetches and parses the metrics,
// joins every pod with its spec, records its sample and writes the answer.
void BM_PodUsage(benchmark::State& bench) {
  Cluster& c = cluster_of(static_cast<int>(bench.range(0)));
  const std::string context = c.sim->cluster().name;
  const metrics::MetricsClocks clocks = metrics::real_metrics_clocks();
  std::size_t pods = 0, answer_bytes = 0;
  auto once = [&] {
    auto report = qm::test::run(metrics::report_pod_usage(c.state->clients, c.state->pod_specs, c.state->usage_history,
                                                          context, std::nullopt, clocks));
    if (!report) throw std::runtime_error(qm::display_app_error(report.error()));
    pods = report->pods.size();
    answer_bytes = metrics::pod_usage_json(*report).size();
  };
  once();
  c.sim->clear_request_log(context);
  for (auto _ : bench) once();
  bench.counters["pods_with_metrics"] = static_cast<double>(pods);
  bench.counters["answer_KiB"] = static_cast<double>(answer_bytes) / 1024.0;
  bench.counters["bytes_read"] = bytes_sent(c) / static_cast<double>(bench.iterations());
  bench.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_PodUsage)->Arg(1000)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(5);

// One full listing of the pod specs into an empty cache.
void BM_PodSpecRefresh(benchmark::State& bench) {
  Cluster& c = cluster_of(static_cast<int>(bench.range(0)));
  const std::string context = c.sim->cluster().name;
  const qm::kube::Client client = qm::test::client_for(c.sim->kubeconfig(), context);
  qm::rt::ManualClock still;  // no deadline: a slow listing still gives its figure
  std::size_t pods = 0;
  c.sim->clear_request_log(context);
  for (auto _ : bench) {
    metrics::PodSpecCache cache;
    qm::test::run(metrics::refresh_pod_specs(cache, client, context, false, still));
    pods = 0;
    cache.walk(context, [&](const metrics::PodKey&, const metrics::PodSpecEntry&) { ++pods; });
  }
  bench.counters["pods"] = static_cast<double>(pods);
  bench.counters["bytes_read_MiB"] = bytes_sent(c) / static_cast<double>(bench.iterations()) / (1 << 20);
  bench.counters["peak_rss_MiB"] = peak_rss_mib();
}
BENCHMARK(BM_PodSpecRefresh)->Arg(20000)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer: `kubectl top pods -A` on the same cluster, a new process each time, its table to /dev/null.
void BM_KubectlTopPods(benchmark::State& bench) {
  Cluster& c = cluster_of(static_cast<int>(bench.range(0)));
  std::vector<std::string> args{"kubectl", "--context", c.sim->cluster().name, "top", "pods", "-A"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const std::string kubeconfig = "KUBECONFIG=" + c.sim->kubeconfig_path();
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e)
    if (std::string_view(*e).rfind("KUBECONFIG=", 0) != 0) envp.push_back(*e);
  envp.push_back(const_cast<char*>(kubeconfig.c_str()));
  envp.push_back(nullptr);
  for (auto _ : bench) {
    const auto started = std::chrono::steady_clock::now();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid;
    if (posix_spawnp(&pid, "kubectl", &actions, nullptr, argv.data(), envp.data()) != 0)
      throw std::runtime_error("cannot start kubectl");
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error("kubectl top pods failed");
    bench.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
  }
}
BENCHMARK(BM_KubectlTopPods)->Arg(1000)->Arg(20000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
