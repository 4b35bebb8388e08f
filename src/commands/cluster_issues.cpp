/*
 * Gathers the failing pods, nodes and jobs of one cluster into a short list and writes it as JSON.
 * list_cluster_issues puts gather under the deadline; gather gets a client, awaits three listings
 * together, turns their rows into issues through issue_of_row and has order_issues sort and cut
 * them. A listing carries either rows or an error text, and its error is dropped as long as
 * another listing succeeded.
 */
#include "commands/cluster_issues.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <utility>

#include "codec/json_writer.hpp"
#include "runtime/deadline.hpp"
#include "table/table_requests.hpp"

namespace qm {

namespace net = boost::asio;

namespace {

using Listed = boost::system::result<std::vector<TableRow>, std::string>;

bool in_error(const TableRow& row) { return row.health == Health::error; }

// The arguments are taken by value, so the coroutine frame owns them while the listing is
// suspended.
[[nodiscard]] net::awaitable<Listed> list_failing(kube::Client client, std::string path, std::string group,
                                                  std::string kind) {
  co_return co_await table::list_kind_rows(std::move(client), std::move(path), std::move(group), std::move(kind),
                                           in_error);
}

// Moves the rows out of `listed`, so they must not be read again afterwards.
void collect(std::vector<ClusterIssue>& issues, std::string_view kind, Listed& listed) {
  if (!listed) return;
  for (TableRow& row : *listed) issues.push_back(issue_of_row(kind, std::move(row)));
}

// The pods in error: from a live table of every pod of the cluster while it is fresh, since listing every pod
// again would compete with that table's own lists on the server; else listed.
[[nodiscard]] net::awaitable<Listed> failing_pods(const StreamRegistry& streams, const std::string& context,
                                                  const kube::Client& client) {
  if (auto live = streams.pod_rows_in_error(context, client)) co_return std::move(*live);
  co_return co_await list_failing(client, "/api/v1/pods", "", "Pod");
}

[[nodiscard]] net::awaitable<Result<std::vector<ClusterIssue>>> gather(ClientCache& clients,
                                                                       const StreamRegistry& streams,
                                                                       const std::string& context) {
  using namespace net::experimental::awaitable_operators;
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  // A failed listing comes back as a value, not as an exception, so && does not cancel the other
  // two because of it.
  auto [pods, nodes, jobs] =
      co_await (failing_pods(streams, context, *client) && list_failing(*client, "/api/v1/nodes", "", "Node") &&
                list_failing(*client, "/apis/batch/v1/jobs", "batch", "Job"));
  // One success is enough: with pods and jobs failing and nodes listed, the answer is the node
  // issues alone, even when there are none.
  if (!pods && !nodes && !jobs) co_return AppError::other(pods.error());
  std::vector<ClusterIssue> issues;
  collect(issues, "Pod", pods);
  collect(issues, "Node", nodes);
  collect(issues, "Job", jobs);
  order_issues(issues);
  co_return issues;
}

}  // namespace

ClusterIssue issue_of_row(std::string_view kind, TableRow row) {
  ClusterIssue issue;
  issue.kind = std::string(kind);
  issue.name = std::move(row.name);
  const std::size_t status = kind == "Node" ? 0 : 1;
  // A row too short to have the cell keeps an empty reason.
  if (status < row.cells.size()) issue.reason = std::move(row.cells[status]);
  if (kind == "Node") return issue;
  issue.namespace_ = std::move(row.namespace_);
  // A pod created at 08:00 and last restarted at 10:00 gets 10:00; a job created at 08:00 gets
  // 08:00.
  issue.since = kind == "Pod" && row.last_restart ? std::move(row.last_restart) : std::move(row.created);
  return issue;
}

void order_issues(std::vector<ClusterIssue>& issues) {
  std::stable_sort(issues.begin(), issues.end(), [](const ClusterIssue& a, const ClusterIssue& b) {
    const bool a_node = a.kind == "Node", b_node = b.kind == "Node";
    if (a_node != b_node) return a_node;
    if (a.since.has_value() != b.since.has_value()) return a.since.has_value();
    // This is a text comparison, so it means "most recent first" only for times in one layout with
    // leading zeros: "10:00" comes before "09:00".
    if (a.since && b.since)
      return *a.since > *b.since;  // byte order; a longer text beginning with the other is greater
    // Issues without a time tie, and the stable sort keeps them in the order they were collected.
    return false;
  });
  // The cut must follow the sort, so that what falls off is the end of the order: 3 nodes and 57
  // others leave the 3 nodes and 47 others.
  if (issues.size() > issues_shown) issues.resize(issues_shown);
}

net::awaitable<Result<std::vector<ClusterIssue>>> list_cluster_issues(ClientCache& clients,
                                                                      const StreamRegistry& streams,
                                                                      std::string context, rt::Clock& clock) {
  // The outer result tells whether the deadline passed; the inner one is gather's own answer or
  // error.
  auto outcome = co_await rt::within_deadline(clock, issues_deadline, gather(clients, streams, context));
  if (!outcome) co_return AppError::other("timed out");
  co_return std::move(*outcome);
}

std::string issues_json(const std::vector<ClusterIssue>& issues) {
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  for (const ClusterIssue& issue : issues) {
    w.begin_object().field("kind").text(issue.kind).field("namespace").optional_text(issue.namespace_);
    w.field("name").text(issue.name).field("reason").text(issue.reason).field("since").optional_text(issue.since);
    w.end_object();
  }
  w.end_array();
  return out;
}

}  // namespace qm
