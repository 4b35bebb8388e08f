/*
 * Probes one cluster and writes its version, latency and object counts as JSON. summarize_cluster
 * runs probe under the deadline and clears the context's cached state when the probe fails. probe
 * times the version request first and starts the counts only after it succeeded, so they do not
 * add to the latency. The counts first ask for tables, bare metadata or a one-item page rather
 * than full objects, and a count that fails is left absent instead of failing the report. The
 * functions that read the JSON answers send nothing themselves.
 */
#include "commands/cluster_summary.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json/object.hpp>

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

#include "codec/json.hpp"
#include "codec/json_read.hpp"
#include "codec/json_types.hpp"
#include "codec/json_writer.hpp"
#include "commands/discovery.hpp"
#include "runtime/deadline.hpp"
#include "runtime/timing.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// Plain JSON is the second choice, for a server that cannot render a table; nodes_from_table then
// finds no rows and count_nodes asks again for the list.
constexpr std::string_view table_accept = "application/json;as=Table;v=v1;g=meta.k8s.io, application/json";
// Both forms named here hold their objects under "items", so the pod and namespace counts read
// either one alike.
constexpr std::string_view metadata_accept =
    "application/json;as=PartialObjectMetadataList;v=v1;g=meta.k8s.io,application/json";

// The members whose type is checked; only gitVersion and platform are kept. A number under "major"
// fails the whole record, while a member not named here may hold anything.
constexpr std::array<std::string_view, 13> version_members{"major",
                                                           "minor",
                                                           "gitVersion",
                                                           "gitCommit",
                                                           "gitTreeState",
                                                           "buildDate",
                                                           "goVersion",
                                                           "compiler",
                                                           "platform",
                                                           "emulationMajor",
                                                           "emulationMinor",
                                                           "minCompatibilityMajor",
                                                           "minCompatibilityMinor"};

AppError deserializing(std::string message) {
  return AppError::cluster(ClientError::link(ClientErrorKind::other, "Error deserializing response: " + message));
}

// Compares whole pieces without trimming: "Ready,SchedulingDisabled" holds the piece, "NotReady"
// does not, and an empty cell is one empty piece that does not match.
bool holds_ready_piece(std::string_view cell) {
  for (std::size_t start = 0;;) {
    std::size_t comma = cell.find(',', start);
    // Without a further comma the length is npos minus start, which is larger than the text, and
    // substr clips it to the end.
    if (cell.substr(start, comma - start) == "Ready") return true;
    if (comma == std::string_view::npos) return false;
    start = comma + 1;
  }
}

// GET of `path` with `accept`, read as JSON; none when the request or the reading fails.
[[nodiscard]] net::awaitable<std::optional<json::value>> get_json(const kube::Client& client, std::string path,
                                                                  std::string_view query_key,
                                                                  std::string_view query_value,
                                                                  std::string_view accept) {
  kube::Request request;
  request.path = std::move(path);
  // An empty key or an empty `accept` means that the request goes out without that query or
  // header.
  if (!query_key.empty()) request.query.add(query_key, query_value);
  if (!accept.empty()) request.headers.emplace_back("Accept", accept);
  auto body = co_await client.request(std::move(request));
  if (!body) co_return std::nullopt;
  auto value = json_parse(*body);
  if (!value) co_return std::nullopt;
  co_return std::move(*value);
}

// Each count owns its client, because get_json holds it by reference while it is suspended.
[[nodiscard]] net::awaitable<std::optional<NodeCount>> count_nodes(kube::Client client) {
  // includeObject=None keeps the node objects out of the table rows, so the answer carries only
  // the cells.
  auto table = co_await get_json(client, "/api/v1/nodes", "includeObject", "None", table_accept);
  if (!table) co_return std::nullopt;
  if (auto counted = nodes_from_table(*table)) co_return counted;
  // A plain node list, or a table without a Status column: count the full objects.
  auto list = co_await get_json(client, "/api/v1/nodes", "", "", "");
  if (!list) co_return std::nullopt;
  co_return nodes_from_list(*list);
}

[[nodiscard]] net::awaitable<std::optional<std::int64_t>> count_pods(kube::Client client) {
  // One item is enough, since the page's metadata can tell how many are left: 1 item and 249
  // remaining make 250 pods.
  auto page = co_await get_json(client, "/api/v1/pods", "limit", "1", metadata_accept);
  if (!page) co_return std::nullopt;
  co_return pods_from_page(*page);
}

[[nodiscard]] net::awaitable<std::optional<std::uint64_t>> count_namespaces(kube::Client client) {
  auto list = co_await get_json(client, "/api/v1/namespaces", "", "", metadata_accept);
  // No limit is set, so the array's size is the count. The pointer leads into `list`, which has to
  // stay alive until the size is read.
  const json::array* items = list ? json_array_at(*list, {"items"}) : nullptr;
  if (!items) co_return std::nullopt;
  co_return items->size();
}

// Steps under the deadline: the client, the timed version request, the timing line, the counts.
[[nodiscard]] net::awaitable<Result<ClusterSummaryReport>> probe(ClientCache& clients, const std::string& context,
                                                                 rt::Clock& clock) {
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  // The clock starts after the client lookup, so the time spent getting a client is not part of
  // the latency.
  const auto started = clock.now();
  kube::Request request;
  request.path = "/version";
  auto body = co_await client->request(std::move(request));
  if (!body) co_return body.error();
  auto version = read_version_record(*body);
  if (!version) co_return version.error();
  // Taken once the record has been read, so the latency covers the request and the parsing of its
  // body.
  const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - started);
  rt::log_timing("first cluster reachable");
  ClusterSummaryReport report{std::move(version->git_version), std::move(version->platform), {}, 0};
  // A clock that went backwards gives 0; without the bound, -5 would turn into a huge unsigned
  // number.
  report.latency_ms = static_cast<unsigned __int128>(std::max<std::int64_t>(elapsed.count(), 0));
  report.counts = co_await count_cluster_objects(std::move(*client));
  co_return report;
}

// std::to_string has no form for this type. Digits are produced last first, so 205 is stored as 5,
// 0, 2 and written out in reverse. The largest 128-bit value has 39 digits, which fit the buffer,
// and the do loop runs once for 0 to give "0".
void append_u128(std::string& out, unsigned __int128 value) {
  char digits[40];
  int length = 0;
  do {
    digits[length++] = static_cast<char>('0' + static_cast<int>(value % 10));
    value /= 10;
  } while (value != 0);
  while (length > 0) out += digits[--length];
}

}  // namespace

Result<VersionRecord> read_version_record(std::string_view body) {
  auto value = json_parse(body);
  if (!value) return deserializing(display_app_error(value.error()));
  const json::object* object = value->if_object();
  if (!object) return deserializing(invalid_type_text(*value, "struct Info"));
  VersionRecord record;
  for (const auto& member : *object) {
    if (std::find(version_members.begin(), version_members.end(), member.key()) == version_members.end()) continue;
    const json::value& text = member.value();
    if (!text.is_string() && !text.is_null()) return deserializing(invalid_type_text(text, "a string"));
    // A null reads as an empty text, the same as a member that is absent.
    std::string read = text.is_string() ? std::string(text.get_string()) : std::string();
    if (member.key() == "gitVersion") record.git_version = std::move(read);
    if (member.key() == "platform") record.platform = std::move(read);
  }
  return record;
}

std::optional<NodeCount> nodes_from_table(const json::value& table) {
  const json::array* rows = json_array_at(table, {"rows"});
  const json::array* columns = json_array_at(table, {"columnDefinitions"});
  if (!rows || !columns) return std::nullopt;
  // The column is looked up by name, since its position is the server's choice; with the columns
  // Name, Status the index is 1, and it then applies to the cells of every row.
  auto status = std::find_if(columns->begin(), columns->end(),
                             [](const json::value& column) { return json_string_at(column, {"name"}) == "Status"; });
  if (status == columns->end()) return std::nullopt;
  const std::size_t index = static_cast<std::size_t>(status - columns->begin());
  // The total is fixed before the cells are read, so a row whose cell is missing or not a text
  // still counts as a node: the cells "Ready", "NotReady" and null give 3 nodes, 1 ready.
  NodeCount count{rows->size(), 0};
  for (const json::value& row : *rows) {
    const json::array* cells = json_array_at(row, {"cells"});
    if (!cells || index >= cells->size() || !(*cells)[index].is_string()) continue;
    if (holds_ready_piece((*cells)[index].get_string())) ++count.ready;
  }
  return count;
}

NodeCount nodes_from_list(const json::value& list) {
  NodeCount count;
  const json::array* items = json_array_at(list, {"items"});
  // An answer without "items" is 0 nodes here, not an absent count.
  if (!items) return count;
  count.nodes = items->size();
  for (const json::value& node : *items) {
    const json::array* conditions = json_array_at(node, {"status", "conditions"});
    if (!conditions) continue;
    // Type and status must match within the same condition; a Ready condition with the status
    // "False" or "Unknown" does not count.
    const bool ready = std::any_of(conditions->begin(), conditions->end(), [](const json::value& condition) {
      return json_string_at(condition, {"type"}) == "Ready" && json_string_at(condition, {"status"}) == "True";
    });
    if (ready) ++count.ready;
  }
  return count;
}

std::optional<std::int64_t> pods_from_page(const json::value& page) {
  const json::array* items = json_array_at(page, {"items"});
  if (!items) return std::nullopt;
  // Stays 0 when the server gives no remaining count or a null one, so the total is then the items
  // on the page.
  std::int64_t rest = 0;
  if (const json::value* remaining = json_value_at(page, {"metadata", "remainingItemCount"})) {
    if (remaining->is_int64()) {
      rest = remaining->get_int64();
    } else if (!remaining->is_null()) {
      return std::nullopt;  // a fraction, a text, or a number beyond 64 bits
    }
  }
  // The server's number is outside input: a negative count or one that overflows is a failed count.
  std::int64_t total = 0;
  // With 1 item, a rest of 9223372036854775807 overflows and gives no count.
  if (rest < 0 || __builtin_add_overflow(static_cast<std::int64_t>(items->size()), rest, &total)) return std::nullopt;
  return total;
}

net::awaitable<ObjectCounts> count_cluster_objects(kube::Client client) {
  using namespace net::experimental::awaitable_operators;
  // Each count gets its own copy of the client. Failed requests end as empty optionals rather than
  // exceptions, so one of them does not cancel the others.
  auto [nodes, pods, namespaces] = co_await (count_nodes(client) && count_pods(client) && count_namespaces(client));
  co_return ObjectCounts{nodes, pods, namespaces};
}

net::awaitable<Result<ClusterSummaryReport>> summarize_cluster(ClientCache& clients, DiscoveryCache& discovery,
                                                               std::string context, rt::Clock& clock) {
  // The outer result is empty when the deadline passed; otherwise it holds probe's own result,
  // which may still be an error. A success leaves both caches untouched.
  auto outcome = co_await rt::within_deadline(clock, summary_deadline, probe(clients, context, clock));
  if (!outcome) {
    forget_client(clients, discovery, context);
    co_return AppError::other("timed out connecting to the cluster");
  }
  // Only the client lookup and the version request fail the probe; the counts never do.
  if (!*outcome) forget_client(clients, discovery, context);
  co_return std::move(*outcome);
}

std::string summary_json(const ClusterSummaryReport& report) {
  const ObjectCounts& counts = report.counts;
  std::string out;
  JsonWriter w(out);
  w.begin_object().field("version").text(report.version).field("platform").text(report.platform);
  // A failed node count is written as 0 in both members, unlike pods and namespaces, which become
  // null.
  w.field("nodes").count(counts.nodes ? counts.nodes->nodes : 0);
  w.field("nodesReady").count(counts.nodes ? counts.nodes->ready : 0);
  w.field("pods");
  counts.pods ? w.integer(*counts.pods) : w.null();
  w.field("namespaces");
  counts.namespaces ? w.count(*counts.namespaces) : w.null();
  w.field("latencyMs").value(append_u128, report.latency_ms).end_object();
  return out;
}

}  // namespace qm
