#pragma once
// The probe of one cluster: its version, the time of one round trip, and the counts of nodes, Ready nodes, pods and
// namespaces from requests whose cost does not grow with the cluster. A probe that fails or runs out of time drops
// the context's cached client and discovery.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/discovery_cache.hpp"
#include "error/result.hpp"
#include "kube/client.hpp"
#include "runtime/clock.hpp"
#include "state/client_cache.hpp"

namespace qm {

inline constexpr std::chrono::seconds summary_deadline{20};

struct NodeCount {
  std::uint64_t nodes = 0;
  std::uint64_t ready = 0;
};

// The three counts; each is absent when its requests failed.
struct ObjectCounts {
  std::optional<NodeCount> nodes;
  std::optional<std::int64_t> pods;
  std::optional<std::uint64_t> namespaces;
};

struct ClusterSummaryReport {
  std::string version;   // gitVersion, "" when the server has none
  std::string platform;  // platform, likewise
  ObjectCounts counts;
  unsigned __int128 latency_ms = 0;
};

// The version record's gitVersion and platform. The body must be one JSON object (white space around it only) whose
// known members are texts or null; anything else is the client's deserializing error.
struct VersionRecord {
  std::string git_version;
  std::string platform;
};
Result<VersionRecord> read_version_record(std::string_view body);

// Nodes and Ready nodes from a server-side table of nodes: every row counts, a row is Ready when its Status cell,
// split at ",", holds the piece "Ready". None when the answer has no "rows" array or no Status column (the caller
// then counts the full node list).
std::optional<NodeCount> nodes_from_table(const boost::json::value& table);
// Nodes and Ready nodes from a node list: Ready when a condition of type Ready has the status True.
NodeCount nodes_from_list(const boost::json::value& list);
// The items of a one-item page plus the server's count of the rest. None when the count is not a whole number of 0
// or more, or the sum does not fit.
std::optional<std::int64_t> pods_from_page(const boost::json::value& page);

// The three counts at once; a failed count is absent, the others go on.
[[nodiscard]] boost::asio::awaitable<ObjectCounts> count_cluster_objects(kube::Client client);

// The probe under its 20 s deadline on `clock`. A failed client lookup or version request, and the deadline, forget
// the context's client; the deadline's error is "timed out connecting to the cluster".
[[nodiscard]] boost::asio::awaitable<Result<ClusterSummaryReport>> summarize_cluster(ClientCache& clients,
                                                                                     DiscoveryCache& discovery,
                                                                                     std::string context,
                                                                                     rt::Clock& clock);

// The report as the page reads it: version, platform, nodes, nodesReady, pods, namespaces, latencyMs.
std::string summary_json(const ClusterSummaryReport& report);

}  // namespace qm
