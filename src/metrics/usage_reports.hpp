#pragma once
// The three usage commands of the page: node usage (capacity views), pod usage (every pod's usage cells, and the
// samples of the history) and one pod's history (its Resources tab). A cluster without a metrics API is a normal
// state: `available` false, never an error.
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/usage_history.hpp"
#include "runtime/clock.hpp"
#include "state/client_cache.hpp"

namespace qm::metrics {

// The clocks of the commands: the monotonic one bounds the requests and ages the pod specs; the wall clock, in
// whole milliseconds since the Unix epoch (UTC), stamps the samples.
struct MetricsClocks {
  rt::Clock& monotonic;
  std::function<std::int64_t()> utc_ms;
};

std::int64_t utc_now_ms();
MetricsClocks real_metrics_clocks();

struct NodeUsageEntry {
  std::string name;
  std::optional<double> cpu;  // none when the metrics say nothing of the node
  std::optional<double> mem;
  double cpu_allocatable = 0;
  double mem_allocatable = 0;
  double cpu_requested = 0;
  double mem_requested = 0;
  std::uint64_t pods = 0;
};

struct NodeUsageReport {
  bool available = false;
  std::vector<NodeUsageEntry> nodes;
  std::vector<TopPod> top;
};

struct PodUsageEntry {
  std::string namespace_;
  std::string name;
  double cpu = 0;
  double mem = 0;
  double cpu_request = 0;
  double mem_request = 0;
  std::optional<double> cpu_limit;  // none when a container has no limit
  std::optional<double> mem_limit;
};

struct PodUsageReport {
  bool available = false;
  std::vector<PodUsageEntry> pods;
};

struct ContainerUsageDetail {
  std::string name;
  double cpu = 0;
  double mem = 0;
  std::optional<double> cpu_limit;
  std::optional<double> mem_limit;
  double cpu_request = 0;
  double mem_request = 0;
};

struct PodHistoryReport {
  bool available = true;
  std::vector<UsageSample> samples;
  std::vector<ContainerUsageDetail> containers;
  double cpu_request = 0;
  double mem_request = 0;
  std::optional<double> cpu_limit;
  std::optional<double> mem_limit;
};

inline constexpr std::int64_t history_fresh_ms = 30'000;
inline constexpr std::int64_t idle_history_ms = 1'800'000;
inline constexpr std::int64_t min_window_seconds = 60;
inline constexpr std::int64_t max_window_seconds = 86'400;

// Every node with its usage, capacity and the requests of the pods placed on it, and the six busiest pods. Fails
// only when the client cannot be had or the node list fails.
[[nodiscard]] boost::asio::awaitable<Result<NodeUsageReport>> report_node_usage(ClientCache& clients,
                                                                                PodSpecCache& pod_specs,
                                                                                const UsageHistory& history,
                                                                                std::string context,
                                                                                const MetricsClocks& clocks);

// Every pod's usage (of one namespace, or all when none or empty) with its requests and limits; records one sample
// per pod and forgets pods of any context not sampled for 30 minutes. Fails when the metrics request fails in any
// way but a missing metrics API.
[[nodiscard]] boost::asio::awaitable<Result<PodUsageReport>> report_pod_usage(
    ClientCache& clients, PodSpecCache& pod_specs, UsageHistory& history, std::string context,
    std::optional<std::string> namespace_name, const MetricsClocks& clocks);

// One pod's samples within the last `seconds` (60 s to one day), its containers' latest usage with their requests
// and limits, and its totals. Asks the metrics API only when the pod has no sample younger than 30 s; a failure of
// the metrics API never fails the call.
[[nodiscard]] boost::asio::awaitable<Result<PodHistoryReport>> report_pod_history(
    ClientCache& clients, PodSpecCache& pod_specs, UsageHistory& history, std::string context,
    std::string namespace_name, std::string name, std::int64_t seconds, const MetricsClocks& clocks);

}  // namespace qm::metrics
