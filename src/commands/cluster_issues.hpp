#pragma once
// What is wrong in one cluster now: the pods, nodes and jobs whose live-table row has the health "error", node
// problems first, then the most recent, at most 50.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "rows/table_row.hpp"
#include "runtime/clock.hpp"
#include "state/client_cache.hpp"
#include "streams/stream_registry.hpp"

namespace qm {

inline constexpr std::chrono::seconds issues_deadline{30};
inline constexpr std::size_t issues_shown = 50;

struct ClusterIssue {
  std::string kind;  // "Pod", "Node" or "Job"
  std::optional<std::string> namespace_;
  std::string name;
  std::string reason;  // the row's Status cell
  std::optional<std::string> since;

  friend bool operator==(const ClusterIssue&, const ClusterIssue&) = default;
};

// The issue of a row of `kind` whose health is error, as its listing gives it: the Status cell (the first cell for
// a node, the second otherwise) and, for pods the last restart or else the creation time, for jobs the creation
// time, for nodes nothing.
ClusterIssue issue_of_row(std::string_view kind, TableRow row);

// Nodes first; then issues with a time before those without; among timed ones the greater text first. Stable, and
// cut to the first 50.
void order_issues(std::vector<ClusterIssue>& issues);

// The issues of the cluster under the 30 s deadline on `clock` ("timed out" when it passes). The three listings run
// at once and keep only the rows in error while their pages arrive; a failed listing gives nothing, and only when
// all three fail is the pod listing's error the answer. While a live table of every pod of the cluster is fresh, its
// rows in error stand for the pod listing.
[[nodiscard]] boost::asio::awaitable<Result<std::vector<ClusterIssue>>> list_cluster_issues(
    ClientCache& clients, const StreamRegistry& streams, std::string context, rt::Clock& clock);

// [{"kind":…,"namespace":…|null,"name":…,"reason":…,"since":…|null},…]
std::string issues_json(const std::vector<ClusterIssue>& issues);

}  // namespace qm
