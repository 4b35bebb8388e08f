/*
 * Tests the path from one row of a server-printed table to a qm::TableRow. The early tests cover
 * the building blocks: reading a cell through a column index, parsing integers, ready pairs and
 * restart texts, and turning an age into a timestamp. The later ones run qm::row_from_table_cells,
 * whose rows show those rules combined with kind-specific display texts, health and metadata. The
 * tests that need the current time share one fixed instant, so expected timestamps do not depend
 * on when they run.
 */
#include "rows/table_rows.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <limits>
#include <numeric>
#include <vector>

namespace {

using qm::Health;
using Texts = std::vector<std::string>;
using namespace std::chrono;

// 2024-05-01T10:25:30.7Z
const system_clock::time_point now = sys_days{year{2024} / May / 1} + 10h + 25min + 30s + 700ms;

// The text must hold a JSON array. The array is returned by value, so it outlives the parsed
// document it came from.
boost::json::array json_array(const char* text) { return boost::json::parse(text).as_array(); }

TEST(TableCell, TextsNullsNumbersAndPlaceholders) {
  const auto cells =
      json_array(R"(["web", null, 7, true, "<none>", "<unset>", "<none> ", {"a":[1]}, "", -3, 1.5, 2.0, 1e21])");
  // There are 13 cells, at 0 to 12, and 14 index entries. So k = 13 finds the entry 42, which lies
  // past the cells, and k = 14 lies past the index itself; both must give an empty text.
  const std::vector<std::size_t> index{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 42};
  const struct {
    const char* description;
    // Position in the column index, not in the cells; the index maps it to a cell.
    std::size_t k;
    const char* text;
  } cases[] = {
      {"a text cell", 0, "web"},
      {"a null cell", 1, ""},
      {"a number", 2, "7"},
      {"a boolean", 3, "true"},
      {"<none>", 4, ""},
      {"<unset>", 5, ""},
      {"only the whole cell is a placeholder", 6, "<none> "},
      {"an object cell as compact JSON", 7, R"({"a":[1]})"},
      {"an empty text", 8, ""},
      {"a negative number", 9, "-3"},
      {"a fraction in shortest form", 10, "1.5"},
      {"a whole double in shortest form", 11, "2"},
      {"a large double in shortest form", 12, "1e21"},
      {"an index entry past the cells", 13, ""},
      {"k past the column index", 14, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::table_cell(index, cells, c.k), c.text);
  }
}

// The whole text has to be one integer with at most one sign. Anything else gives 0, as do values
// outside 64 bits, which are not clamped: 9223372036854775807 is read, and one more gives 0. A
// result of 0 therefore does not tell a real zero from unreadable text.
TEST(TableCell, IntegersWithSignAndRange) {
  const struct {
    const char* description;
    const char* text;
    std::int64_t value;
  } cases[] = {
      {"plain", "5", 5},
      {"leading plus", "+5", 5},
      {"leading minus", "-5", -5},
      {"leading zeros", "007", 7},
      {"empty", "", 0},
      {"sign alone", "-", 0},
      {"two signs", "+-1", 0},
      {"trailing letter", "5x", 0},
      {"leading space", " 5", 0},
      {"fraction", "1.5", 0},
      {"largest", "9223372036854775807", std::numeric_limits<std::int64_t>::max()},
      {"one past the largest", "9223372036854775808", 0},
      {"smallest", "-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"one below the smallest", "-9223372036854775809", 0},
      {"far beyond", "99999999999999999999999", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::parse_table_int(c.text), c.value);
  }
  // A JSON number and a signed text both work as integer cells. The placeholder and the position
  // past the index read as empty texts, hence 0.
  const auto cells = json_array(R"([12, "+4", "<none>"])");
  const std::vector<std::size_t> index{0, 1, 2};
  EXPECT_EQ(qm::table_cell_int(index, cells, 0), 12);
  EXPECT_EQ(qm::table_cell_int(index, cells, 1), 4);
  EXPECT_EQ(qm::table_cell_int(index, cells, 2), 0);
  EXPECT_EQ(qm::table_cell_int(index, cells, 3), 0);
}

// The parts on either side of the first slash are read separately, so an unreadable one becomes 0
// without affecting the other: "a/3" gives 0 and 3. Without a slash the second number is 0, and in
// "1/2/5" the 5 is dropped.
TEST(TableCell, ReadyPairs) {
  const struct {
    const char* description;
    const char* text;
    std::int64_t first;
    std::int64_t second;
  } cases[] = {
      {"pair", "2/3", 2, 3},        {"third part ignored", "1/2/5", 1, 2}, {"no slash", "4", 4, 0},
      {"empty", "", 0, 0},          {"empty first", "/3", 0, 3},           {"unreadable first", "a/3", 0, 3},
      {"empty second", "1/", 1, 0}, {"signed parts", "+1/-2", 1, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const auto [first, second] = qm::parse_ready_pair(c.text);
    EXPECT_EQ(first, c.first);
    EXPECT_EQ(second, c.second);
  }
}

// The count is the text before the first space and is kept as text. The age is a run of
// digit-and-unit groups that must end in " ago)", so "1 (2d3h ago)" gives the count "1" and 2 *
// 86400 + 3 * 3600 = 183600 seconds. A bad age does not harm the count.
TEST(RestartsCell, CountAndAgeOfTheLastRestart) {
  const struct {
    const char* description;
    const char* text;
    const char* count;
    // nullopt means no readable age, which differs from 0: "m" without digits counts as 0 seconds,
    // while "5" without a unit gives no age. The large cases sit at the 64-bit limit:
    // 106751991167300 days still fit in seconds, but one more day, or another 86400 seconds added,
    // does not.
    std::optional<std::int64_t> age;
  } cases[] = {
      {"no restart", "0", "0", std::nullopt},
      {"minutes", "3 (5m ago)", "3", 300},
      {"days and hours", "1 (2d3h ago)", "1", 2 * 86400 + 3 * 3600},
      {"minutes and seconds", "5 (3m30s ago)", "5", 210},
      {"seconds", "4 (87s ago)", "4", 87},
      {"years are 365 days", "1 (1y2d ago)", "1", 365 * 86400 + 2 * 86400},
      {"no ago ending", "2 (soon)", "2", std::nullopt},
      {"every leading parenthesis removed", "3 (((5m ago)", "3", 300},
      {"no parenthesis at all", "3 5m ago)", "3", 300},
      {"unit without digits counts 0", "3 (m ago)", "3", 0},
      {"digits without any unit", "3 (5 ago)", "3", std::nullopt},
      {"trailing digits after a group ignored", "3 (5m7 ago)", "3", 300},
      {"unknown letter", "3 (5x ago)", "3", std::nullopt},
      {"upper-case unit", "3 (5M ago)", "3", std::nullopt},
      {"empty age", "3 ( ago)", "3", std::nullopt},
      {"too short for the ending", "3 (ago)", "3", std::nullopt},
      {"second space belongs to the age", "3  (5m ago)", "3", std::nullopt},
      {"number too large", "1 (99999999999999999999s ago)", "1", std::nullopt},
      {"product too large", "1 (106751991167301d ago)", "1", std::nullopt},
      {"sum too large", "1 (106751991167300d86400s ago)", "1", std::nullopt},
      {"trailing huge digits after a group ignored", "1 (5m99999999999999999999 ago)", "1", 300},
      {"empty cell", "", "", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const auto cell = qm::parse_restarts_cell(c.text);
    EXPECT_EQ(cell.count, c.count);
    EXPECT_EQ(cell.age_seconds, c.age);
  }
}

TEST(RestartsCell, TimestampFromAge) {
  const struct {
    const char* description;
    // A negative age moves forward in time, which is how the upper end of the date range is
    // reached.
    std::int64_t seconds;
    // nullopt when the result falls outside the years 0000 to 9999 or the subtraction would
    // overflow. The pairs of cases one second apart pin both ends of that range.
    std::optional<std::string> text;
  } cases[] = {
      {"now, fraction dropped", 0, "2024-05-01T10:25:30Z"},
      {"five minutes", 300, "2024-05-01T10:20:30Z"},
      {"two days three hours, across a month", 2 * 86400 + 3 * 3600 + 11 * 3600, "2024-04-28T20:25:30Z"},
      {"across the leap day", 62 * 86400, "2024-02-29T10:25:30Z"},
      {"back to year 0", 63881778330, "0000-01-01T00:00:00Z"},
      {"before year 0", 63881778331, std::nullopt},
      {"a negative age ending at 9999", -251687741669, "9999-12-31T23:59:59Z"},
      {"a negative age ending past 9999", -251687741670, std::nullopt},
      {"the largest age", std::numeric_limits<std::int64_t>::max(), std::nullopt},
      {"a negative age that overflows", std::numeric_limits<std::int64_t>::min(), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::timestamp_from_age(c.seconds, now), c.text);
  }
}

// One table row to convert, with its expected result. The pointers are not owned, so the texts
// they refer to must live as long as the case is used.
struct TableCase {
  const char* description;
  // The empty string is the Kubernetes core API group, as for Pod and Node.
  const char* group;
  const char* kind;
  const char* cells;  // JSON array in the order of the kind's server columns
  // Cells of the finished row, which may differ in number from the server columns: a RoleBinding
  // has four columns in but two cells out.
  Texts expected;
  Health health;
};

// Runs a case through row_from_table_cells at the fixed time. It reads only group, kind and cells,
// so callers that check other things may leave expected empty. The default metadata has a uid and
// no deletion time, which leaves the health to the kind's own rule.
qm::TableRow build(const TableCase& c, const char* metadata = R"({"name":"x","uid":"u"})") {
  // One entry per server column, numbered from 0, so that the cells of a case can be written in
  // column order. A kind without server columns gets an empty index, and its cells are then not
  // reached.
  std::vector<std::size_t> index(qm::server_columns_for_kind(c.group, c.kind).size());
  std::iota(index.begin(), index.end(), 0);
  return qm::row_from_table_cells(c.group, c.kind, index, json_array(c.cells), boost::json::parse(metadata), now);
}

// Runs one row per case and compares both the shown cells and the health, since the two can come
// from different readings of the same column: a ReplicaSet cell "+3" is shown as written but
// counts as 3.
TEST(RowFromTableCells, CellsAndHealthOfEveryKind) {
  const char* rbac = "rbac.authorization.k8s.io";
  // Cells mix JSON numbers and texts on purpose, as both forms must give the same kind of result.
  // The last two cases have no server columns, so their "x" is ignored and a single empty cell
  // comes out.
  const TableCase cases[] = {
      {"pod running and ready",
       "",
       "Pod",
       R"(["1/1","Running","0","worker-1","10.0.0.1"])",
       {"1/1", "Running", "0", "worker-1", "10.0.0.1"},
       Health::ok},
      {"pod 1 of 2 ready",
       "",
       "Pod",
       R"(["1/2","Running","0","n","ip"])",
       {"1/2", "Running", "0", "n", "ip"},
       Health::warn},
      {"pod 0 of 0 ready",
       "",
       "Pod",
       R"(["0/0","Running","0","n","ip"])",
       {"0/0", "Running", "0", "n", "ip"},
       Health::ok},
      {"pod ready text without a slash has total 0",
       "",
       "Pod",
       R"(["1","Running","0","n","ip"])",
       {"1", "Running", "0", "n", "ip"},
       Health::warn},
      {"pod restarts keep only the count; unscheduled",
       "",
       "Pod",
       R"j(["0/1","CrashLoopBackOff","5 (3m30s ago)","<none>","<none>"])j",
       {"0/1", "CrashLoopBackOff", "5", "", ""},
       Health::error},
      {"pod initialising",
       "",
       "Pod",
       R"(["0/1","Init:1/2","0","n","ip"])",
       {"0/1", "Init:1/2", "0", "n", "ip"},
       Health::warn},
      {"node without roles shows <none> again",
       "",
       "Node",
       R"(["Ready","<none>","v1.36.2","192.168.49.10"])",
       {"Ready", "<none>", "v1.36.2", "192.168.49.10"},
       Health::ok},
      {"node cordoned",
       "",
       "Node",
       R"(["Ready,SchedulingDisabled","worker","v1","ip"])",
       {"Ready,SchedulingDisabled", "worker", "v1", "ip"},
       Health::warn},
      {"node pieces in any order",
       "",
       "Node",
       R"(["SchedulingDisabled,Ready","","v1","ip"])",
       {"SchedulingDisabled,Ready", "<none>", "v1", "ip"},
       Health::warn},
      {"node not ready",
       "",
       "Node",
       R"(["NotReady","worker","v1","ip"])",
       {"NotReady", "worker", "v1", "ip"},
       Health::error},
      {"node ready only as a whole piece",
       "",
       "Node",
       R"(["Ready ,X","w","v1","ip"])",
       {"Ready ,X", "w", "v1", "ip"},
       Health::error},
      {"event with an empty count",
       "",
       "Event",
       R"(["Normal","Pulled","pod/a","","msg"])",
       {"Normal", "Pulled", "pod/a", "1", "msg"},
       Health::neutral},
      {"warning event with a number count",
       "",
       "Event",
       R"(["Warning","BackOff","pod/a",27,"msg"])",
       {"Warning", "BackOff", "pod/a", "27", "msg"},
       Health::warn},
      {"events.k8s.io event",
       "events.k8s.io",
       "Event",
       R"(["Warning","X","widget/cog",6,"m"])",
       {"Warning", "X", "widget/cog", "6", "m"},
       Health::warn},
      {"secret", "", "Secret", R"(["Opaque",2])", {"Opaque", "2"}, Health::neutral},
      {"config map", "", "ConfigMap", R"([3])", {"3"}, Health::neutral},
      {"service account", "", "ServiceAccount", R"([1])", {"1"}, Health::neutral},
      {"namespace active", "", "Namespace", R"(["Active"])", {"Active"}, Health::ok},
      {"namespace terminating", "", "Namespace", R"(["Terminating"])", {"Terminating"}, Health::warn},
      {"endpoints <none> is no endpoint", "", "Endpoints", R"(["<none>"])", {""}, Health::warn},
      {"endpoints listed", "", "Endpoints", R"(["10.0.0.1:80"])", {"10.0.0.1:80"}, Health::ok},
      {"load balancer pending",
       "",
       "Service",
       R"(["LoadBalancer","10.0.0.2","<pending>","9000:30376/TCP"])",
       {"LoadBalancer", "10.0.0.2", "<pending>", "9000:30376/TCP"},
       Health::warn},
      {"load balancer without external address",
       "",
       "Service",
       R"(["LoadBalancer","10.0.0.2","","80/TCP"])",
       {"LoadBalancer", "10.0.0.2", "-", "80/TCP"},
       Health::warn},
      {"load balancer with an address",
       "",
       "Service",
       R"(["LoadBalancer","10.0.0.2","203.0.113.10","80/TCP"])",
       {"LoadBalancer", "10.0.0.2", "203.0.113.10", "80/TCP"},
       Health::neutral},
      {"cluster IP, ports separated by spaces",
       "",
       "Service",
       R"(["ClusterIP","10.0.0.3","<none>","80/TCP,443/TCP"])",
       {"ClusterIP", "10.0.0.3", "-", "80/TCP 443/TCP"},
       Health::neutral},
      {"external name",
       "",
       "Service",
       R"(["ExternalName","<none>","docs.example.com","<none>"])",
       {"ExternalName", "", "docs.example.com", ""},
       Health::neutral},
      {"persistent volume failed",
       "",
       "PersistentVolume",
       R"(["1Gi","RWO","Retain","Failed","ns/c"])",
       {"1Gi", "RWO", "Retain", "Failed", "ns/c"},
       Health::error},
      {"persistent volume available",
       "",
       "PersistentVolume",
       R"(["1Gi","ROX,RWX","Delete","Available",""])",
       {"1Gi", "ROX,RWX", "Delete", "Available", ""},
       Health::ok},
      {"claim pending",
       "",
       "PersistentVolumeClaim",
       R"(["Pending","","","","fast"])",
       {"Pending", "", "", "", "fast"},
       Health::warn},
      {"claim bound",
       "",
       "PersistentVolumeClaim",
       R"(["Bound","pv","1Gi","RWO","standard"])",
       {"Bound", "pv", "1Gi", "RWO", "standard"},
       Health::ok},
      {"deployment images keep their references",
       "apps",
       "Deployment",
       R"(["2/3",3,2,"a:1,ghcr.io/x/b:2"])",
       {"2/3", "3", "2", "a:1, ghcr.io/x/b:2"},
       Health::warn},
      {"deployment scaled to 0", "apps", "Deployment", R"(["0/0",0,0,"a"])", {"0/0", "0", "0", "a"}, Health::neutral},
      {"stateful set", "apps", "StatefulSet", R"(["2/2","postgres:16.1"])", {"2/2", "postgres:16.1"}, Health::ok},
      {"daemon set desired 3 ready 2", "apps", "DaemonSet", R"([3,3,2,2])", {"3", "3", "2", "2"}, Health::warn},
      {"replica set with texts", "apps", "ReplicaSet", R"(["+3","3","0"])", {"+3", "3", "0"}, Health::error},
      {"job failed", "batch", "Job", R"(["0/1","Failed"])", {"0/1", "Failed"}, Health::error},
      {"job complete", "batch", "Job", R"(["1/1","Complete"])", {"1/1", "Complete"}, Health::ok},
      {"job running", "batch", "Job", R"(["0/1","Running"])", {"0/1", "Running"}, Health::neutral},
      {"hpa with an empty min",
       "autoscaling",
       "HorizontalPodAutoscaler",
       R"(["Deployment/web","",10,3])",
       {"Deployment/web", "1", "10", "3"},
       Health::neutral},
      {"hpa at its max",
       "autoscaling",
       "HorizontalPodAutoscaler",
       R"(["Deployment/web","2",10,10])",
       {"Deployment/web", "2", "10", "10"},
       Health::warn},
      {"hpa with max 0",
       "autoscaling",
       "HorizontalPodAutoscaler",
       R"(["Deployment/web","0",0,0])",
       {"Deployment/web", "0", "0", "0"},
       Health::neutral},
      {"ingress lists get a space",
       "networking.k8s.io",
       "Ingress",
       R"(["nginx","a.example.com,b.example.com","1.2.3.4,5.6.7.8"])",
       {"nginx", "a.example.com, b.example.com", "1.2.3.4, 5.6.7.8"},
       Health::neutral},
      {"binding subjects",
       rbac,
       "RoleBinding",
       R"(["ClusterRole/edit","alice, bob","","ns1/builder"])",
       {"ClusterRole/edit", "User:alice, User:bob, ServiceAccount:ns1/builder"},
       Health::neutral},
      {"binding without subjects",
       rbac,
       "ClusterRoleBinding",
       R"(["ClusterRole/view","","",""])",
       {"ClusterRole/view", ""},
       Health::neutral},
      {"binding subjects: empty pieces dropped, bare commas kept",
       rbac,
       "RoleBinding",
       R"(["Role/r","a, , b","g1,g2",", s"])",
       {"Role/r", "User:a, User:b, Group:g1,g2, ServiceAccount:s"},
       Health::neutral},
      {"a kind without server columns", "batch", "CronJob", R"(["x"])", {""}, Health::neutral},
      {"an other kind", "example.com", "Widget", R"(["x"])", {""}, Health::neutral},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    const auto row = build(c);
    EXPECT_EQ(row.cells, c.expected);
    // A running pod is ok when both ready numbers are equal: "0/0" is ok, but "1" is read as 1 of
    // 0 and warns. A Deployment at "0/0" is neutral instead. A node needs a comma-separated piece
    // that is exactly "Ready", so "Ready ,X" is an error, and SchedulingDisabled lowers a ready
    // node to warn in either order. An autoscaler warns at 10 of 10, but not when its maximum is
    // 0.
    EXPECT_EQ(row.health, c.health);
    // The uid comes from the default metadata, whatever the kind.
    EXPECT_EQ(row.uid, "u");
  }
}

// Joins the two steps tested above: the age is parsed from the restarts cell and then subtracted
// from the fixed time. The last case has an age that fits in 64 bits but leads to a date out of
// range, so the row gets no restart time.
TEST(RowFromTableCells, PodLastRestartFromThePrintedAge) {
  const struct {
    const char* description;
    const char* restarts;
    std::optional<std::string> last_restart;
  } cases[] = {
      {"no restart", "0", std::nullopt},
      {"five minutes ago", "3 (5m ago)", "2024-05-01T10:20:30Z"},
      {"two days three hours ago", "1 (2d3h ago)", "2024-04-29T07:25:30Z"},
      {"no ago ending", "2 (soon)", std::nullopt},
      {"an age beyond the date range", "1 (106751991167300d ago)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The restarts text is pasted between JSON quotes without escaping, so the cases must not
    // contain quotes or backslashes.
    const std::string cells = std::string(R"(["1/1","Running",")") + c.restarts + R"(","n","ip"])";
    // The case only borrows the pointer from cells, which therefore has to be a named string that
    // lives through the call.
    const auto row = build({c.description, "", "Pod", cells.c_str(), {}, Health::ok});
    EXPECT_EQ(row.last_restart, c.last_restart);
  }
  // The j delimiter is needed because the text contains a closing parenthesis followed by a quote,
  // which would end a plain raw string early. The Node row gets no restart time, although this
  // cell would parse as a count and an age.
  const auto node = build({"not a pod", "", "Node", R"j(["Ready","3 (5m ago)","v","ip"])j", {}, Health::ok});
  EXPECT_FALSE(node.last_restart);
}

// A row keeps its full number of cells for the kind, five for a Pod, with empty texts where the
// table has nothing to offer.
TEST(RowFromTableCells, ShortColumnIndexAndShortRowsGiveEmptyCells) {
  const auto cells = json_array(R"(["1/1","Running"])");
  const auto metadata = boost::json::parse(R"({"name":"p","namespace":"ns","uid":"u"})");
  // Covers only the first two of the five Pod columns; the other three have no index entry.
  const std::vector<std::size_t> short_index{0, 1};
  auto row = qm::row_from_table_cells("", "Pod", short_index, cells, metadata, now);
  EXPECT_EQ(row.cells, (Texts{"1/1", "Running", "", "", ""}));
  // Has an entry for each column, but 2, 7 and 9 point past the two cells. The result must be the
  // same as with the short index.
  const std::vector<std::size_t> past_cells{0, 1, 2, 7, 9};
  row = qm::row_from_table_cells("", "Pod", past_cells, cells, metadata, now);
  EXPECT_EQ(row.cells, (Texts{"1/1", "Running", "", "", ""}));
  // The ready and status cells are still there, and the health of "1/1" and "Running" does not
  // suffer from the empty ones.
  EXPECT_EQ(row.health, Health::ok);
}

// Uses the same ready node with different metadata, so that a change in identity or health can
// only come from the metadata.
TEST(RowFromTableCells, MetadataGivesIdentityAndDeletionGivesWarn) {
  const TableCase node{"ready node", "", "Node", R"(["Ready","w","v","ip"])", {}, Health::ok};
  auto row = build(node, R"({"name":"worker-1","uid":"n-1","creationTimestamp":"2026-12-17T03:40:00Z"})");
  EXPECT_EQ(row.uid, "n-1");
  EXPECT_EQ(row.name, "worker-1");
  EXPECT_FALSE(row.namespace_);
  EXPECT_EQ(row.created, "2026-12-17T03:40:00Z");
  EXPECT_EQ(row.health, Health::ok);
  // The cells alone would give ok; the deletion time overrides that with warn.
  row = build(node, R"({"name":"worker-1","uid":"n-1","deletionTimestamp":"2026-12-17T03:41:00Z"})");
  EXPECT_EQ(row.health, Health::warn);
  // Null metadata leaves the namespace and name missing, so the fallback uid is just the slash,
  // and the health from the cells stands.
  row = build(node, "null");
  EXPECT_EQ(row.uid, "/");
  EXPECT_EQ(row.health, Health::ok);
}

}  // namespace
