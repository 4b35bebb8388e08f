#include "metrics/usage_reports.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/value.hpp>

#include <algorithm>
#include <chrono>
#include <limits>
#include <unordered_map>
#include <utility>

#include "codec/json.hpp"
#include "kube/errors.hpp"
#include "metrics/metrics_request.hpp"
#include "metrics/number_json.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/quantity.hpp"
#include "platform/hash.hpp"
#include "state/app_state.hpp"

namespace qm::metrics {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

const json::array* items_of(const json::value& list) {
  const json::object* object = list.if_object();
  const json::value* items = object ? object->if_contains("items") : nullptr;
  return items ? items->if_array() : nullptr;
}

std::string text_at(const json::value& value, std::string_view pointer) {
  boost::system::error_code ec;
  const json::value* found = value.find_pointer(pointer, ec);
  return found && found->is_string() ? std::string(found->get_string()) : std::string();
}

template <class Parse>
double quantity_at(const json::value& value, std::string_view pointer, Parse parse) {
  boost::system::error_code ec;
  const json::value* found = value.find_pointer(pointer, ec);
  if (!found || !found->is_string()) return 0.0;
  return parse(std::string_view(found->get_string())).value_or(0.0);
}

// a - b, saturated (see the history's own).
std::int64_t difference(std::int64_t a, std::int64_t b) {
  std::int64_t out = 0;
  if (__builtin_sub_overflow(a, b, &out)) {
    return a > b ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
  }
  return out;
}

// The requests of a pod's containers summed, and its limits summed when every container has one. No containers
// give requests 0 and limits 0: the sum over nothing.
struct Totals {
  double cpu_request = 0;
  double mem_request = 0;
  std::optional<double> cpu_limit = 0.0;
  std::optional<double> mem_limit = 0.0;
};

Totals totals_of(const std::vector<ContainerResources>& containers) {
  Totals totals;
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
    add_limit(totals.cpu_limit, container.cpu_limit);
    add_limit(totals.mem_limit, container.mem_limit);
  }
  return totals;
}

[[nodiscard]] net::awaitable<Result<json::value>> list_nodes(kube::Client client, rt::Clock& clock) {
  kube::Request request;
  request.path = "/api/v1/nodes";
  auto body = co_await request_within_deadline(client, std::move(request), clock);
  if (!body) co_return body.error();
  co_return kube::answer_json(*body);
}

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
    if (!entry.active || !entry.node_name) return;
    double cpu = 0, mem = 0;
    for (const ContainerResources& container : entry.containers) {
      cpu += container.cpu_request;
      mem += container.mem_request;
    }
    NodeRequests& node = sums[*entry.node_name];
    node.cpu += cpu;
    node.mem += mem;
    node.pods += 1;
  });
  return sums;
}

NodeUsageEntry node_entry(const json::value& node,
                          const std::unordered_map<std::string, std::pair<double, double>, SeededHash,
                                                   std::equal_to<>>& usage,
                          const NodeSums& requested) {
  NodeUsageEntry entry;
  entry.name = text_at(node, "/metadata/name");
  if (auto used = usage.find(entry.name); used != usage.end()) {
    entry.cpu = used->second.first;
    entry.mem = used->second.second;
  }
  entry.cpu_allocatable = quantity_at(node, "/status/allocatable/cpu", parse_cpu_quantity);
  entry.mem_allocatable = quantity_at(node, "/status/allocatable/memory", parse_memory_quantity);
  if (auto sums = requested.find(entry.name); sums != requested.end()) {
    entry.cpu_requested = sums->second.cpu;
    entry.mem_requested = sums->second.mem;
    entry.pods = sums->second.pods;
  }
  return entry;
}

// The members a top pod and a pod's usage share, in the order both answers give them; the object stays open.
void append_pod_usage_start(std::string& out, std::string_view namespace_, std::string_view name, double cpu,
                            double mem) {
  out += R"({"namespace":)";
  json_append_string(out, namespace_);
  out += R"(,"name":)";
  json_append_string(out, name);
  out += R"(,"cpu":)";
  json_append_f64(out, cpu);
  out += R"(,"mem":)";
  json_append_f64(out, mem);
}

}  // namespace

std::int64_t utc_now_ms() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

MetricsClocks real_metrics_clocks() { return MetricsClocks{rt::steady_clock(), utc_now_ms}; }

net::awaitable<Result<NodeUsageReport>> node_usage(AppState& state, std::string context,
                                                   const MetricsClocks& clocks) {
  using namespace net::experimental::awaitable_operators;
  auto client = co_await client_for_context(state, context);
  if (!client) co_return client.error();
  // The node metrics and the node list at once.
  auto [metrics, nodes] = co_await (fetch(*client, node_metrics_path(), clocks.monotonic) &&
                                    list_nodes(*client, clocks.monotonic));
  if (!nodes) co_return nodes.error();

  NodeUsageReport report;
  // Any outcome but an answer of the metrics API (absent, down, refused, unreadable) only means no usage.
  report.available = metrics && metrics->has_value();
  std::unordered_map<std::string, std::pair<double, double>, SeededHash, std::equal_to<>> usage;
  if (report.available) {
    if (const json::array* items = items_of(**metrics)) {
      for (const json::value& item : *items) {
        usage.insert_or_assign(text_at(item, "/metadata/name"),
                               std::pair{quantity_at(item, "/usage/cpu", parse_cpu_quantity),
                                         quantity_at(item, "/usage/memory", parse_memory_quantity)});
      }
    }
  }

  co_await refresh_pod_specs(state.pod_specs, *client, context, false, clocks.monotonic);
  const NodeSums requested = requests_by_node(state.pod_specs, context);
  if (const json::array* items = items_of(*nodes)) {
    for (const json::value& node : *items) report.nodes.push_back(node_entry(node, usage, requested));
  }
  report.top = select_top_pods(state.usage_history, context, clocks.utc_ms());
  co_return report;
}

net::awaitable<Result<PodUsageReport>> pod_usage(AppState& state, std::string context,
                                                 std::optional<std::string> namespace_name,
                                                 const MetricsClocks& clocks) {
  auto client = co_await client_for_context(state, context);
  if (!client) co_return client.error();
  auto path = pod_metrics_path(namespace_name.value_or(""));
  if (!path) co_return path.error();
  auto metrics = co_await fetch_metrics_json(*client, std::move(*path), clocks.monotonic);
  if (!metrics) co_return metrics.error();
  PodUsageReport report;
  if (!*metrics) co_return report;  // no metrics API: nothing refreshed, recorded or pruned
  report.available = true;

  std::vector<PodMetricsUsage> pods;
  if (const json::array* items = items_of(**metrics)) {
    pods.reserve(items->size());
    for (const json::value& item : *items) pods.push_back(pod_metrics_from_item(item));
  }
  // A pod the snapshot does not know may be new: list again sooner.
  const bool force = std::any_of(pods.begin(), pods.end(), [&](const PodMetricsUsage& pod) {
    return !lookup_pod_spec(state.pod_specs, context, pod.namespace_, pod.name);
  });
  co_await refresh_pod_specs(state.pod_specs, *client, context, force, clocks.monotonic);

  const std::int64_t t = clocks.utc_ms();
  report.pods.reserve(pods.size());
  for (PodMetricsUsage& pod : pods) {
    const UsageSample sample{t, narrow_to_sample(pod.cpu), narrow_to_sample(pod.mem)};
    record_usage_sample(state.usage_history, context, pod.namespace_, pod.name, sample, std::move(pod.containers));
    auto spec = lookup_pod_spec(state.pod_specs, context, pod.namespace_, pod.name);
    const Totals totals = totals_of(spec ? spec->containers : std::vector<ContainerResources>{});
    report.pods.push_back(PodUsageEntry{std::move(pod.namespace_), std::move(pod.name), pod.cpu, pod.mem,
                                        totals.cpu_request, totals.mem_request, totals.cpu_limit, totals.mem_limit});
  }
  state.usage_history.prune(difference(clocks.utc_ms(), idle_history_ms));
  co_return report;
}

net::awaitable<Result<PodHistoryReport>> pod_history(AppState& state, std::string context, std::string namespace_name,
                                                     std::string name, std::int64_t seconds,
                                                     const MetricsClocks& clocks) {
  UsageHistory& history = state.usage_history;
  const auto newest = history.newest_sample_ms(context, namespace_name, name);
  const bool fresh = newest && difference(clocks.utc_ms(), *newest) < history_fresh_ms;
  auto client = co_await client_for_context(state, context);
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
      const UsageSample sample{clocks.utc_ms(), narrow_to_sample(usage.cpu), narrow_to_sample(usage.mem)};
      record_usage_sample(history, context, namespace_name, name, sample, std::move(usage.containers));
    }
  }

  const bool known = lookup_pod_spec(state.pod_specs, context, namespace_name, name).has_value();
  co_await refresh_pod_specs(state.pod_specs, *client, context, !known, clocks.monotonic);
  const std::vector<ContainerResources> spec =
      lookup_pod_spec(state.pod_specs, context, namespace_name, name).value_or(PodSpecEntry{}).containers;

  const std::int64_t window = std::clamp(seconds, min_window_seconds, max_window_seconds);
  const std::int64_t cutoff = difference(clocks.utc_ms(), window * 1000);
  PodHistoryReport report;
  if (auto view = history.read(context, namespace_name, name, cutoff)) {
    report.samples = std::move(view->samples);
    for (ContainerUsage& used : view->containers) {
      ContainerUsageDetail detail{std::move(used.name), used.cpu, used.mem, std::nullopt, std::nullopt, 0.0, 0.0};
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
  const Totals totals = totals_of(spec);
  report.cpu_request = totals.cpu_request;
  report.mem_request = totals.mem_request;
  report.cpu_limit = totals.cpu_limit;
  report.mem_limit = totals.mem_limit;
  co_return report;
}

std::string node_usage_json(const NodeUsageReport& report) {
  std::string out = R"({"available":)";
  out += report.available ? "true" : "false";
  out += R"(,"nodes":[)";
  for (std::size_t i = 0; i < report.nodes.size(); ++i) {
    const NodeUsageEntry& node = report.nodes[i];
    if (i > 0) out += ',';
    out += R"({"name":)";
    json_append_string(out, node.name);
    out += R"(,"cpu":)";
    json_append_optional_f64(out, node.cpu);
    out += R"(,"mem":)";
    json_append_optional_f64(out, node.mem);
    out += R"(,"cpuAllocatable":)";
    json_append_f64(out, node.cpu_allocatable);
    out += R"(,"memAllocatable":)";
    json_append_f64(out, node.mem_allocatable);
    out += R"(,"cpuRequested":)";
    json_append_f64(out, node.cpu_requested);
    out += R"(,"memRequested":)";
    json_append_f64(out, node.mem_requested);
    out += R"(,"pods":)";
    out += std::to_string(node.pods);
    out += '}';
  }
  out += R"(],"top":[)";
  for (std::size_t i = 0; i < report.top.size(); ++i) {
    const TopPod& pod = report.top[i];
    if (i > 0) out += ',';
    append_pod_usage_start(out, pod.namespace_, pod.name, pod.cpu, pod.mem);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string pod_usage_json(const PodUsageReport& report) {
  std::string out = R"({"available":)";
  out += report.available ? "true" : "false";
  out += R"(,"pods":[)";
  for (std::size_t i = 0; i < report.pods.size(); ++i) {
    const PodUsageEntry& pod = report.pods[i];
    if (i > 0) out += ',';
    append_pod_usage_start(out, pod.namespace_, pod.name, pod.cpu, pod.mem);
    out += R"(,"cpuRequest":)";
    json_append_f64(out, pod.cpu_request);
    out += R"(,"memRequest":)";
    json_append_f64(out, pod.mem_request);
    out += R"(,"cpuLimit":)";
    json_append_optional_f64(out, pod.cpu_limit);
    out += R"(,"memLimit":)";
    json_append_optional_f64(out, pod.mem_limit);
    out += '}';
  }
  out += "]}";
  return out;
}

std::string pod_history_json(const PodHistoryReport& report) {
  std::string out = R"({"available":)";
  out += report.available ? "true" : "false";
  out += R"(,"samples":[)";
  for (std::size_t i = 0; i < report.samples.size(); ++i) {
    const UsageSample& sample = report.samples[i];
    if (i > 0) out += ',';
    out += R"({"t":)" + std::to_string(sample.t) + R"(,"cpu":)";
    json_append_f32(out, sample.cpu);
    out += R"(,"mem":)";
    json_append_f32(out, sample.mem);
    out += '}';
  }
  out += R"(],"containers":[)";
  for (std::size_t i = 0; i < report.containers.size(); ++i) {
    const ContainerUsageDetail& container = report.containers[i];
    if (i > 0) out += ',';
    out += R"({"name":)";
    json_append_string(out, container.name);
    out += R"(,"cpu":)";
    json_append_f64(out, container.cpu);
    out += R"(,"mem":)";
    json_append_f64(out, container.mem);
    out += R"(,"cpuLimit":)";
    json_append_optional_f64(out, container.cpu_limit);
    out += R"(,"memLimit":)";
    json_append_optional_f64(out, container.mem_limit);
    out += R"(,"cpuRequest":)";
    json_append_f64(out, container.cpu_request);
    out += R"(,"memRequest":)";
    json_append_f64(out, container.mem_request);
    out += '}';
  }
  out += R"(],"cpuRequest":)";
  json_append_f64(out, report.cpu_request);
  out += R"(,"memRequest":)";
  json_append_f64(out, report.mem_request);
  out += R"(,"cpuLimit":)";
  json_append_optional_f64(out, report.cpu_limit);
  out += R"(,"memLimit":)";
  json_append_optional_f64(out, report.mem_limit);
  out += '}';
  return out;
}

}  // namespace qm::metrics
