// The cluster summary and the cluster issues at 1k and 50k pods: the time of one call, the bytes the cluster sent
// for it (as the simulator counts them, headers included) and the process's peak memory. The summary asks for one
// pod and counts the rest on the server, so its cost should stay flat; the issues list every pod and keep only the
// rows in error.
// Starts its own simulator; run by `scripts/bench.sh health`.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>

#include "app/app_state.hpp"
#include "commands/cluster_issues.hpp"
#include "commands/cluster_summary.hpp"
#include "runtime/clock.hpp"
#include "state/temp_folder.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"

namespace {

namespace json = boost::json;

// One simulator per pod count, with some nodes, namespaces and jobs beside the pods, and an application state whose
// kubeconfig is the simulator's.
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
  c.sim = std::make_unique<qm::test::Sim>(std::vector<std::string>{"--scenario", "empty"});
  const std::string name = c.sim->cluster().name;
  for (auto [resource, count] :
       {std::pair<const char*, int>{"pods", pods}, {"nodes", 50}, {"namespaces", 20}, {"jobs.batch", 200}}) {
    c.sim->control("POST", "/clusters/" + name + "/seed",
                   json::object{{"resource", resource}, {"count", count}, {"seed", 1}});
  }
  ::setenv("KUBECONFIG", c.sim->kubeconfig_path().c_str(), 1);
  c.state = qm::load_app_state(c.home / "settings.json");
  return c;
}

// The bytes the cluster sent since the request log was cleared.
double bytes_sent(Cluster& c) {
  double total = 0;
  for (const json::value& entry : c.sim->request_log(c.sim->cluster().name)) {
    if (const json::value* bytes = entry.as_object().if_contains("bytes")) total += bytes->to_number<double>();
  }
  return total;
}

double peak_rss_mib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

template <class Call>
void measure(benchmark::State& bench, Call call) {
  Cluster& c = cluster_of(static_cast<int>(bench.range(0)));
  const std::string context = c.sim->cluster().name;
  double bytes = 0;
  std::size_t answers = 0;
  for (auto _ : bench) {
    bench.PauseTiming();
    c.sim->clear_request_log(context);
    bench.ResumeTiming();
    answers = call(*c.state, context);
    bench.PauseTiming();
    bytes += bytes_sent(c);
    bench.ResumeTiming();
  }
  bench.counters["bytes_read"] = benchmark::Counter(bytes / static_cast<double>(bench.iterations()));
  bench.counters["peak_rss_MiB"] = peak_rss_mib();
  bench.counters["answer_items"] = static_cast<double>(answers);
}

void BM_ClusterSummary(benchmark::State& bench) {
  measure(bench, [](qm::AppState& state, const std::string& context) -> std::size_t {
    auto report = qm::test::run(qm::summarize_cluster(state.clients, state.discovery, context, qm::rt::steady_clock()));
    if (!report) throw std::runtime_error(qm::display_app_error(report.error()));
    return static_cast<std::size_t>(report->counts.pods.value_or(-1));
  });
}

// The issues are timed without their 30 s deadline (a clock that never moves), so that a listing that takes longer
// still gives its figure; the time column tells whether it would have been cut off.
void BM_ClusterIssues(benchmark::State& bench) {
  measure(bench, [](qm::AppState& state, const std::string& context) -> std::size_t {
    qm::rt::ManualClock still;
    auto issues = qm::test::run(qm::list_cluster_issues(state.clients, state.streams, context, still));
    if (!issues) throw std::runtime_error(qm::display_app_error(issues.error()));
    return issues->size();
  });
}

BENCHMARK(BM_ClusterSummary)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ClusterIssues)->Arg(1000)->Arg(50000)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
