/*
 * Answers the three usage commands by joining usage from the metrics API with requests and limits
 * from the pod spec cache. The pod usage and pod history commands record what they fetch in the
 * shared UsageHistory; node usage only reads it, so its list of busy pods is empty unless one of
 * the others recorded a sample within the last minute. Each command refreshes the pod specs before
 * it totals requests and limits from them.
 */
#include "metrics/usage_reports.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <utility>

#include "codec/json.hpp"
#include "codec/json_read.hpp"
#include "kube/errors.hpp"
#include "metrics/metrics_request.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/quantity.hpp"
#include "platform/hash.hpp"

namespace qm::metrics {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// a - b, saturated (see the history's own).
std::int64_t difference(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    // The larger operand gives the sign of the true result: the smallest value minus 1 has a < b
    // and stays at the minimum instead of wrapping to a huge positive number.
    return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// The requests of a pod's containers summed, and its limits summed when every container has one. No containers
// give requests 0 and limits 0: the sum over nothing.
struct Totals {
  double cpu_request = 0;
  double mem_request = 0;
  // Starts as a present 0, not as none: add_limit takes an empty sum to mean that an earlier
  // container had no limit.
  std::optional<double> cpu_limit = 0.0;
  std::optional<double> mem_limit = 0.0;
};

Totals totals_of(const std::vector<ContainerResources>& containers) {
  Totals totals;
  // One missing limit empties the sum for good. Limits of 0.5, none and 1 give 0.5, then none, and
  // the 1 cannot bring it back, since a total of 1.5 would claim a bound the pod does not have.
  auto add_limit = [](std::optional<double>& sum, const std::optional<double>& limit) {
    if (sum && limit) {
      *sum += *limit;
    } else {
      sum.reset();
    }
  };
  for (const ContainerResources& container : containers) {
    totals.cpu_request += container.cpu_request;
    totals.mem_request += container.mem_request;
    // CPU and memory are judged apart, so a pod can have a total for one and none for the other.
    add_limit(totals.cpu_limit, container.cpu_limit);
    add_limit(totals.mem_limit, container.mem_limit);
  }
  return totals;
}

// The client is taken by value and so lives in the coroutine's frame while the request is awaited;
// the clock is only referred to and must outlive the call.
[[nodiscard]] net::awaitable<Result<json::value>> list_nodes(kube::Client client, rt::Clock& clock) {
  kube::Request request;
  request.path = "/api/v1/nodes";
  auto body = co_await request_within_deadline(client, std::move(request), clock);
  if (!body) co_return body.error();
  co_return kube::answer_json(*body);
}

// Passes on three outcomes: an error, an empty optional when there is no metrics API, or the
// parsed answer.
[[nodiscard]] net::awaitable<Result<std::optional<json::value>>> fetch(kube::Client client, std::string path,
                                                                       rt::Clock& clock) {
  co_return co_await fetch_metrics_json(client, std::move(path), clock);
}

struct NodeRequests {
  double cpu = 0;
  double mem = 0;
  std::uint64_t pods = 0;
};

using NodeSums = std::unordered_map<std::string, NodeRequests, SeededHash, std::equal_to<>>;

NodeSums requests_by_node(const PodSpecCache& cache, std::string_view context) {
  NodeSums sums;
  cache.walk(context, [&](const PodKey&, const PodSpecEntry& entry) {
    // A pod that is inactive or not yet placed on a node adds to no node's sums or pod count.
    if (!entry.active || !entry.node_name) return;
    double cpu = 0, mem = 0;
    for (const ContainerResources& container : entry.containers) {
      cpu += container.cpu_request;
      mem += container.mem_request;
    }
    // The first pod of a node creates a zeroed entry. A pod without requests still counts, so the
    // pod number can grow while the sums stay put.
    NodeRequests& node = sums[*entry.node_name];
    node.cpu += cpu;
    node.mem += mem;
    node.pods += 1;
  });
  return sums;
}

NodeUsageEntry node_entry(
    const json::value& node,
    const std::unordered_map<std::string, std::pair<double, double>, SeededHash, std::equal_to<>>& usage,
    const NodeSums& requested) {
  NodeUsageEntry entry;
  entry.name = std::string(json_string_at(node, {"metadata", "name"}));
  // A node absent from the map keeps its usage as none, whereas absent requests below stay 0, a
  // true sum over no pods.
  if (auto used = usage.find(entry.name); used != usage.end()) {
    entry.cpu = used->second.first;
    entry.mem = used->second.second;
  }
  entry.cpu_allocatable = quantity_at(node, {"status", "allocatable", "cpu"}, parse_cpu_quantity);
  entry.mem_allocatable = quantity_at(node, {"status", "allocatable", "memory"}, parse_memory_quantity);
  if (auto sums = requested.find(entry.name); sums != requested.end()) {
    entry.cpu_requested = sums->second.cpu;
    entry.mem_requested = sums->second.mem;
    entry.pods = sums->second.pods;
  }
  return entry;
}

}  // namespace

// Wall-clock time can be set back; the history then ignores new samples until the clock passes the
// pod's newest one.
std::int64_t utc_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

MetricsClocks real_metrics_clocks() { return MetricsClocks{rt::steady_clock(), utc_now_ms}; }

net::awaitable<Result<NodeUsageReport>> report_node_usage(ClientCache& clients, PodSpecCache& pod_specs,
                                                          const UsageHistory& history, std::string context,
                                                          const MetricsClocks& clocks) {
  using namespace net::experimental::awaitable_operators;
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  // The node metrics and the node list at once.
  auto [metrics, nodes] =
      co_await (fetch(*client, node_metrics_path(), clocks.monotonic) && list_nodes(*client, clocks.monotonic));
  // Only the node list is required, as it supplies the rows. Both requests have finished by now,
  // since an error held in a Result does not cancel the other one.
  if (!nodes) co_return nodes.error();

  NodeUsageReport report;
  // Any outcome but an answer of the metrics API (absent, down, refused, unreadable) only means no usage.
  report.available = metrics && metrics->has_value();
  std::unordered_map<std::string, std::pair<double, double>, SeededHash, std::equal_to<>> usage;
  if (report.available) {
    if (const json::array* items = json_array_at(**metrics, {"items"})) {
      for (const json::value& item : *items) {
        // Keyed by node name for the join in node_entry; if a name came twice, the later item
        // would win.
        usage.insert_or_assign(std::string(json_string_at(item, {"metadata", "name"})),
                               std::pair{quantity_at(item, {"usage", "cpu"}, parse_cpu_quantity),
                                         quantity_at(item, {"usage", "memory"}, parse_memory_quantity)});
      }
    }
  }

  // Must come before the sums, which are taken from whatever the cache holds afterwards.
  co_await refresh_pod_specs(pod_specs, *client, context, false, clocks.monotonic);
  const NodeSums requested = requests_by_node(pod_specs, context);
  if (const json::array* items = json_array_at(*nodes, {"items"})) {
    for (const json::value& node : *items) report.nodes.push_back(node_entry(node, usage, requested));
  }
  report.top = select_top_pods(history, context, clocks.utc_ms());
  co_return report;
}

net::awaitable<Result<PodUsageReport>> report_pod_usage(ClientCache& clients, PodSpecCache& pod_specs,
                                                        UsageHistory& history, std::string context,
                                                        std::optional<std::string> namespace_name,
                                                        const MetricsClocks& clocks) {
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  // No namespace and an empty one both become the empty text, which asks for the pods of all
  // namespaces.
  auto path = pod_metrics_path(namespace_name.value_or(""));
  if (!path) co_return path.error();
  auto metrics = co_await fetch_metrics_json(*client, std::move(*path), clocks.monotonic);
  if (!metrics) co_return metrics.error();
  PodUsageReport report;
  if (!*metrics) co_return report;  // no metrics API: nothing refreshed, recorded or pruned
  report.available = true;

  std::vector<PodMetricsUsage> pods;
  if (const json::array* items = json_array_at(**metrics, {"items"})) {
    pods.reserve(items->size());
    for (const json::value& item : *items) pods.push_back(pod_metrics_from_item(item));
  }
  // A pod the snapshot does not know may be new: list again sooner.
  const bool force = std::any_of(pods.begin(), pods.end(), [&](const PodMetricsUsage& pod) {
    return !lookup_pod_spec(pod_specs, context, pod.namespace_, pod.name);
  });
  co_await refresh_pod_specs(pod_specs, *client, context, force, clocks.monotonic);

  // One time stamps every pod of this answer. Should a pod be listed twice, its second sample is
  // not newer than the first and the history ignores it.
  const std::int64_t t = clocks.utc_ms();
  report.pods.reserve(pods.size());
  for (PodMetricsUsage& pod : pods) {
    const UsageSample sample{t, narrow_to_sample(pod.cpu), narrow_to_sample(pod.mem)};
    // Only the containers are moved out here: the names are still needed for the lookup and move
    // into the report last. The report keeps the full double sums, the history the narrowed ones.
    record_usage_sample(history, context, pod.namespace_, pod.name, sample, std::move(pod.containers));
    auto spec = lookup_pod_spec(pod_specs, context, pod.namespace_, pod.name);
    // A pod still unknown after the refresh is totalled over no containers, which gives requests 0
    // and limits 0, not none.
    const Totals totals = totals_of(spec ? spec->containers : std::vector<ContainerResources>{});
    report.pods.push_back(PodUsageEntry{std::move(pod.namespace_), std::move(pod.name), pod.cpu, pod.mem,
                                        totals.cpu_request, totals.mem_request, totals.cpu_limit, totals.mem_limit});
  }
  // Runs after the recording, so the pods just sampled have a fresh newest time. At a clock of
  // 10,000,000 the cutoff is 8,200,000, and entries whose newest sample is older go.
  history.prune(difference(clocks.utc_ms(), idle_history_ms));
  co_return report;
}

net::awaitable<Result<PodHistoryReport>> report_pod_history(ClientCache& clients, PodSpecCache& pod_specs,
                                                            UsageHistory& history, std::string context,
                                                            std::string namespace_name, std::string name,
                                                            std::int64_t seconds, const MetricsClocks& clocks) {
  const auto newest = history.newest_sample_ms(context, namespace_name, name);
  // A sample 12 s old is reused, one of exactly 30,000 ms is not. An entry with an empty fine ring
  // reports time 0 and so leads to a request.
  const bool fresh = newest && difference(clocks.utc_ms(), *newest) < history_fresh_ms;
  // Needed even when the sample is fresh, because the pod specs below are refreshed through it.
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();

  if (!fresh) {
    auto path = one_pod_metrics_path(namespace_name, name);
    Result<std::optional<json::value>> metrics = path.error();
    // (A plain statement: GCC 12 destroys a co_await's result twice inside a conditional expression.)
    if (path) metrics = co_await fetch_metrics_json(*client, std::move(*path), clocks.monotonic);
    // A failed request is left for the stored history to answer; only a missing metrics API for a pod never
    // sampled has nothing to show.
    if (metrics && !*metrics && !history.newest_sample_ms(context, namespace_name, name)) {
      PodHistoryReport none;  // requests 0.0, limits null
      none.available = false;
      co_return none;
    }
    if (metrics && *metrics) {
      PodMetricsUsage usage = pod_metrics_from_item(**metrics);
      // Stored under the names of the call, not those in the answer, so that the read below finds
      // this very entry.
      const UsageSample sample{clocks.utc_ms(), narrow_to_sample(usage.cpu), narrow_to_sample(usage.mem)};
      record_usage_sample(history, context, namespace_name, name, sample, std::move(usage.containers));
    }
  }

  // A pod the cache does not know forces a new listing; a known one leaves the refresh unforced.
  const bool known = lookup_pod_spec(pod_specs, context, namespace_name, name).has_value();
  co_await refresh_pod_specs(pod_specs, *client, context, !known, clocks.monotonic);
  const std::vector<ContainerResources> spec =
      lookup_pod_spec(pod_specs, context, namespace_name, name).value_or(PodSpecEntry{}).containers;

  // 5 becomes 60 and 1,000,000 becomes 86,400. Clamping before the multiplication also keeps it
  // from overflowing: the product is at most 86,400,000.
  const std::int64_t window = std::clamp(seconds, min_window_seconds, max_window_seconds);
  const std::int64_t cutoff = difference(clocks.utc_ms(), window * 1000);
  PodHistoryReport report;
  // One read gives samples and containers of the same moment. Without an entry both lists stay
  // empty and the report still counts as available.
  if (auto view = history.read(context, namespace_name, name, cutoff)) {
    report.samples = std::move(view->samples);
    for (ContainerUsage& used : view->containers) {
      ContainerUsageDetail detail{std::move(used.name), used.cpu, used.mem, std::nullopt, std::nullopt, 0.0, 0.0};
      // Joined by container name; a measured container that the spec lacks keeps limits of none
      // and requests of 0.
      auto match = std::find_if(spec.begin(), spec.end(),
                                [&](const ContainerResources& container) { return container.name == detail.name; });
      if (match != spec.end()) {
        detail.cpu_limit = match->cpu_limit;
        detail.mem_limit = match->mem_limit;
        detail.cpu_request = match->cpu_request;
        detail.mem_request = match->mem_request;
      }
      report.containers.push_back(std::move(detail));
    }
  }
  // Totals run over the containers of the spec, not the measured ones, so a container without
  // usage still counts.
  const Totals totals = totals_of(spec);
  report.cpu_request = totals.cpu_request;
  report.mem_request = totals.mem_request;
  report.cpu_limit = totals.cpu_limit;
  report.mem_limit = totals.mem_limit;
  co_return report;
}

}  // namespace qm::metrics
