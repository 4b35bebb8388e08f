// Rows built from captured server Tables must equal the rows built from the captured full objects of the
// same collections, on both captured server versions, except where the row rules themselves make the two
// paths differ. Each such case is listed below with why, and each must still occur (a listed case that no
// longer shows is stale and fails).
#include "rows/object_rows.hpp"
#include "rows/table_rows.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

namespace {

using namespace std::chrono;

// QM_FIXTURES_DIR has to be defined by the build. Below this directory each version has tables,
// lists and watch subdirectories; a ".request.json" next to a capture holds its response headers.
const std::string realapi_dir = std::string(QM_FIXTURES_DIR) + "/realapi/";
// These are directory names as well as the version texts that missing_columns is matched against,
// so both must be spelled alike.
constexpr const char* versions[] = {"v1.28", "v1.36"};

struct Collection {
  // Base name of the capture files and also the key by which the exception tables name a
  // collection; a rename here has to be repeated there.
  const char* file;
  const char* group;
  const char* kind;
};

// Collections of kinds that have server columns: captured both as Tables and as lists.
constexpr Collection table_collections[] = {
    {"pods", "", "Pod"},
    {"nodes", "", "Node"},
    {"namespaces", "", "Namespace"},
    {"services", "", "Service"},
    {"endpoints", "", "Endpoints"},
    {"configmaps", "", "ConfigMap"},
    {"secrets", "", "Secret"},
    {"serviceaccounts", "", "ServiceAccount"},
    {"persistentvolumes", "", "PersistentVolume"},
    {"persistentvolumeclaims", "", "PersistentVolumeClaim"},
    {"events", "", "Event"},
    {"events.events.k8s.io", "events.k8s.io", "Event"},
    {"deployments", "apps", "Deployment"},
    {"replicasets", "apps", "ReplicaSet"},
    {"statefulsets", "apps", "StatefulSet"},
    {"daemonsets", "apps", "DaemonSet"},
    {"jobs", "batch", "Job"},
    {"horizontalpodautoscalers", "autoscaling", "HorizontalPodAutoscaler"},
    {"ingresses", "networking.k8s.io", "Ingress"},
    {"rolebindings", "rbac.authorization.k8s.io", "RoleBinding"},
    {"clusterrolebindings", "rbac.authorization.k8s.io", "ClusterRoleBinding"},
};

// Collections of kinds without server columns: they always take the object path.
constexpr Collection object_only_collections[] = {
    {"cronjobs", "batch", "CronJob"},
    {"apiservices", "apiregistration.k8s.io", "APIService"},
    {"clusterroles", "rbac.authorization.k8s.io", "ClusterRole"},
    {"controllerrevisions", "apps", "ControllerRevision"},
    {"customresourcedefinitions", "apiextensions.k8s.io", "CustomResourceDefinition"},
    {"endpointslices", "discovery.k8s.io", "EndpointSlice"},
    {"gadgets.example.com", "example.com", "Gadget"},
    {"ingressclasses", "networking.k8s.io", "IngressClass"},
    {"leases", "coordination.k8s.io", "Lease"},
    {"roles", "rbac.authorization.k8s.io", "Role"},
    {"storageclasses", "storage.k8s.io", "StorageClass"},
    {"widgets.example.com", "example.com", "Widget"},
};

// Throws when the file cannot be opened, so a missing capture fails the test instead of being
// passed over. An empty file leaves an empty text, which the parser rejects.
boost::json::value read_json(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << file.rdbuf();
  return boost::json::parse(text.str());
}

// Takes the fields as UTC and counts from 1970-01-01: 1970-01-02 00:00:10 gives 86410. The date
// must be a real one, as no range is checked here.
sys_seconds civil_seconds(int y, unsigned mo, unsigned d, int h, int mi, int s) {
  return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// The capture time of a response, from its Date header ("Thu, 17 Dec 2026 03:43:18 GMT").
sys_seconds response_date(const boost::json::value& request) {
  const std::string date(request.at("response").at("headers").at("Date").as_string());
  // Room for the three letters that %3s stores plus the terminating zero; widening that field
  // needs a larger buffer.
  char month_name[4] = {};
  int d = 0, y = 0, h = 0, mi = 0, s = 0;
  // The starred weekday is skipped without being counted, so a full match yields six conversions.
  // Anything less throws, because a wrong capture time would shift the restart times computed from
  // printed ages.
  if (std::sscanf(date.c_str(), "%*3s, %d %3s %d %d:%d:%d GMT", &d, month_name, &y, &h, &mi, &s) != 6)
    throw std::runtime_error("unreadable Date " + date);
  const std::string months = "JanFebMarAprMayJunJulAugSepOctNovDec";
  // Each name takes three characters, so the position divided by 3 is the zero-based month: "Dec"
  // is found at 33, and 33 / 3 + 1 is 12.
  const auto m = static_cast<unsigned>(months.find(month_name) / 3 + 1);
  return civil_seconds(y, m, static_cast<unsigned>(d), h, mi, s);
}

// "2026-12-17T03:30:48Z" as seconds since the epoch.
std::optional<std::int64_t> rfc3339_seconds(const std::string& text) {
  int y = 0, h = 0, mi = 0, s = 0;
  unsigned mo = 0, d = 0;
  // The text "(absent)" from cell_or_restart converts no number and gives an empty result, so a
  // restart time that exists on one path only cannot be excused as rounding.
  if (std::sscanf(text.c_str(), "%d-%u-%uT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) return std::nullopt;
  return civil_seconds(y, mo, d, h, mi, s).time_since_epoch().count();
}

// Where the kind's server columns stand among the Table's column definitions; nothing when one is
// missing, which sends the kind down the object path.
std::optional<std::vector<std::size_t>> column_index(const boost::json::value& table, const Collection& c,
                                                     std::string& missing) {
  const auto& definitions = table.at("columnDefinitions").as_array();
  std::vector<std::size_t> index;
  // The result follows the order of server_columns_for_kind, not that of the Table: wanting A and
  // C from a Table with A, B, C gives {0, 2}. row_from_table_cells receives these positions to
  // pick the cells.
  for (std::string_view name : qm::server_columns_for_kind(c.group, c.kind)) {
    const auto found = std::find_if(definitions.begin(), definitions.end(),
                                    [&](const auto& definition) { return definition.at("name").as_string() == name; });
    if (found == definitions.end()) {
      // Written only on failure, and with the first missing name only, so missing_columns has to
      // list that first one.
      missing = name;
      return std::nullopt;
    }
    index.push_back(static_cast<std::size_t>(found - definitions.begin()));
  }
  return index;
}

// Sits just below display column 0, so one loop can run over the restart time and the cells. It
// must never be used to index cells.
constexpr int last_restart_column = -1;

// One value that differs between the two paths, with the context an exception needs to judge it.
// The pointers do not own anything: they refer to the table and list parsed for the current
// collection and are valid only while those live.
struct Difference {
  std::string version;
  std::string collection;
  std::string name;
  int column;  // display column, or last_restart_column
  std::string table;
  std::string object;
  // Needed for the restart rule: the printed age's precision is visible only in the raw cell and
  // is lost in the computed time.
  const boost::json::array* server_cells;  // the Table row's cells
  const boost::json::value* full_object;   // the listed object
};

// An accepted difference. It applies when collection and column match and explains returns true,
// so explains should be as narrow as possible: whatever it accepts can no longer fail the test.
struct KnownDifference {
  // Key of the use counter, so it has to be unique; two entries with one name would share a count,
  // and one going stale would stay hidden.
  const char* name;
  const char* collection;
  int column;
  const char* why;
  std::function<bool(const Difference&)> explains;
};

// Pins an exception to one named row and both exact texts, so a change on either path shows up as
// a new, unexplained difference.
bool is_pair(const Difference& d, std::string_view name, std::string_view table, std::string_view object) {
  return d.name == name && d.table == table && d.object == object;
}

// Keeps empty pieces and returns at least one: "a,,b" gives three pieces and an empty text gives
// one empty piece. The separator must not be empty, or the loop would never advance.
std::vector<std::string> split(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  for (;;) {
    const auto end = text.find(separator);
    // When no separator is left, end is npos and substr takes the whole remainder as the last
    // piece.
    pieces.emplace_back(text.substr(0, end));
    if (end == std::string_view::npos) return pieces;
    text.remove_prefix(end + separator.size());
  }
}

// The number of pairs an endpoints text stands for: "a,b,c + 3 more..." is 6, "a,b,c,d + 2 more" is 6.
std::size_t endpoint_total(std::string_view text) {
  const auto plus = text.find(" + ");
  if (plus == std::string_view::npos) return split(text, ",").size();
  auto more = text.substr(plus + 3);
  // stoul stops at the first character that is not a digit, so " more" and " more..." need no
  // trimming. The pieces before the plus are the pairs shown.
  return split(text.substr(0, plus), ",").size() + static_cast<std::size_t>(std::stoul(std::string(more)));
}

// The smallest unit of the printed restart age in "5 (3m30s ago)": the age is truncated to it.
std::int64_t printed_age_unit(const boost::json::array& cells) {
  // Reads the raw server cell by fixed position rather than through the column index, so it relies
  // on the captured pod Tables having this column order.
  const auto& restarts = cells[3].as_string();  // Name, Ready, Status, Restarts, ...
  const auto age = std::string_view(restarts).substr(restarts.find('(') + 1);
  // Units are tried from the smallest up, and the first one present wins: "3m30s" is exact to 1
  // second, "12m" to 60 and "3h12m" also to 60.
  for (auto [unit, seconds] : {std::pair{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}})
    if (age.find(unit) != std::string_view::npos) return seconds;
  // This is 365 times 86400, reached when none of the four unit letters occurs in the age.
  return 31536000;
}

// The server groups binding subjects by kind and names service accounts as namespace/name: the same
// subjects once the namespace is dropped and both lists are sorted.
bool binding_subjects_explained(const Difference& d) {
  auto table = split(d.table, ", ");
  auto object = split(d.object, ", ");
  constexpr std::string_view service_account = "ServiceAccount:";
  for (auto& subject : table) {
    // "ServiceAccount:demo/builder" becomes "ServiceAccount:builder", the form the object path
    // prints.
    if (subject.starts_with(service_account))
      subject = std::string(service_account) + subject.substr(subject.find('/') + 1);
  }
  // Sorting both sides removes the order but keeps the number of subjects, so a lost or duplicated
  // subject still counts as a difference.
  std::sort(table.begin(), table.end());
  std::sort(object.begin(), object.end());
  return table == object;
}

constexpr const char* binding_subjects_why =
    "The server groups subjects by kind (users, groups, then service accounts) and names service accounts as "
    "namespace/name; the object path lists subjects in their order as kind:name.";

// Every entry is checked for use at the end of the comparison test, so one added for a case that
// the captures do not contain makes that test fail.
const KnownDifference known_differences[] = {
    {"restart time from a printed age", "pods", last_restart_column,
     "The table path dates the last restart from the age the server printed after the count (\"1 (12m ago)\"), "
     "truncated to its smallest unit and counted back from the capture time; the object path takes the exact "
     "lastState.terminated.finishedAt.",
     [](const Difference& d) {
       const auto table = rfc3339_seconds(d.table);
       const auto object = rfc3339_seconds(d.object);
       if (!table || !object) return false;
       // Truncation makes the printed age too short, so the table's time is later than the real
       // one by less than one unit. An age of 12m40s printed as "12m" puts it 40 seconds ahead,
       // within the 60 allowed. The slack of 2 seconds applies on both sides.
       const auto ahead = *table - *object;  // 2 s for the render time against the Date header
       return ahead >= -2 && ahead < printed_age_unit(*d.server_cells) + 2;
     }},
    {"running init container that reports started", "pods", 1,
     "The object path counts every running init container whose started is true as finished (the rule for sidecar "
     "init containers) and goes on to the app container, which waits with PodInitializing; the server counts only "
     "restartable init containers that way and prints Init:1/2. Both are warn.",
     [](const Difference& d) { return is_pair(d, "init-demo", "Init:1/2", "PodInitializing"); }},
    {"external name and pending load balancer", "services", 2,
     "The table path shows the server's External-IP text, which names an ExternalName service's target and shows "
     "<pending> for a load balancer without ingress; the object path lists only load-balancer ingress addresses "
     "and spec.externalIPs, \"-\" when there are none. Health agrees (the pending one is warn on both).",
     [](const Difference& d) {
       return is_pair(d, "docs", "docs.example.com", "-") || is_pair(d, "lb-pending", "<pending>", "-");
     }},
    {"endpoint list form", "endpoints", 0,
     "The server shows three address:port pairs port by port, then \"+ N more...\"; the object path shows four "
     "pairs address by address, then \" + N more\". Both stand for the same number of pairs.",
     [](const Difference& d) {
       // The two suffixes cannot be confused, since a text ending in " more..." does not end in "
       // more". Which pairs are shown is not compared, only the total they stand for.
       return d.table.ends_with(" more...") && d.object.ends_with(" more") &&
              endpoint_total(d.table) == endpoint_total(d.object);
     }},
    {"access modes of a claim", "persistentvolumeclaims", 3,
     "The server prints the access modes a claim was bound with (status.accessModes, none while Pending); the "
     "object path prints the requested spec.accessModes.",
     [](const Difference& d) {
       return is_pair(d, "orphan-claim", "", "RWO") || is_pair(d, "scratch", "", "RWO") ||
              is_pair(d, "shared-data", "ROX,RWX", "RWX");
     }},
    {"access modes order of a volume", "persistentvolumes", 1,
     "The server prints access modes in its fixed order (RWO, ROX, RWX, RWOP); the object path keeps the order of "
     "spec.accessModes.",
     [](const Difference& d) { return is_pair(d, "pv-shared", "ROX,RWX", "RWX,ROX"); }},
    {"event count kept only in its series", "events", 3,
     "This event was written through events.k8s.io with series.count 6; its core view has count null, which the "
     "object path reads as 1, while the server's Count column takes the series count.",
     [](const Difference& d) { return is_pair(d, "cog.widget-reconcile-a083e941", "6", "1"); }},
    {"deprecated count of events.k8s.io events", "events.events.k8s.io", 3,
     "Events written through the core API carry their count as deprecatedCount in events.k8s.io; the object path "
     "reads only series.count (1 when absent), the server prints deprecatedCount.",
     [](const Difference& d) {
       const auto& event = d.full_object->as_object();
       const auto* count = event.if_contains("deprecatedCount");
       // Accepts the difference only if the object path fell back to 1 for want of a series and
       // the server's text is exactly this event's deprecatedCount. The pointer is tested before
       // use because the member may be absent.
       return d.object == "1" && !event.contains("series") && count && count->is_int64() &&
              std::to_string(count->as_int64()) == d.table;
     }},
    {"image references", "deployments", 3,
     "The table path keeps the server's image references; the object path shows each image after its last \"/\".",
     [](const Difference& d) { return d.table.find(',') == std::string::npos && d.table.ends_with("/" + d.object); }},
    {"ingress without rules", "ingresses", 1,
     "The server prints \"*\" for an Ingress that has only a default backend; the object path joins the hosts of "
     "spec.rules, which has none.",
     [](const Difference& d) { return is_pair(d, "catch-all", "*", ""); }},
    {"role binding subjects", "rolebindings", 1, binding_subjects_why, binding_subjects_explained},
    {"cluster role binding subjects", "clusterrolebindings", 1, binding_subjects_why, binding_subjects_explained},
};

// Kinds whose Table lacks one of their server columns on a server version: they take the object path there.
const struct {
  const char* version;
  const char* collection;
  // The server's column name, compared with the name column_index reports as missing.
  const char* column;
  const char* why;
} missing_columns[] = {
    {"v1.28", "jobs", "Status", "a v1.28 server prints no Status column for Jobs"},
    {"v1.36", "serviceaccounts", "Secrets", "a v1.36 server no longer prints a Secrets column for service accounts"},
};

// Gives the restart time and the cells the same textual form, so the loop can compare them alike.
// Apart from last_restart_column, the column must be below the number of cells, as the access is
// unchecked.
std::string cell_or_restart(const qm::TableRow& row, int column) {
  if (column == last_restart_column) return row.last_restart.value_or("(absent)");
  return row.cells[static_cast<std::size_t>(column)];
}

// For each version and collection, list objects are turned into rows and stored by uid, then each
// Table row is matched with its object and compared field by field. Each differing text has to be
// covered by a known difference, and the exceptions themselves are checked last, once all captures
// have been seen.
TEST(RealApiCrossCheck, TableRowsEqualObjectRowsBarTheKnownDifferences) {
  // Counts over both versions together, so an exception that occurs on just one of them still
  // counts as used.
  std::map<std::string, int> uses;
  std::set<std::pair<std::string, std::string>> missing_seen;
  std::size_t compared_rows = 0;
  for (const char* version : versions) {
    for (const auto& c : table_collections) {
      SCOPED_TRACE(std::string(version) + " " + c.file);
      const std::string base = realapi_dir + version;
      const auto table = read_json(base + "/tables/" + c.file + ".json");
      const auto list = read_json(base + "/lists/" + c.file + ".json");
      // Printed ages are counted back from the time of capture; using the current clock would make
      // the restart times drift with each run.
      const auto now = response_date(read_json(base + "/tables/" + c.file + ".request.json"));

      std::string missing;
      const auto index = column_index(table, c, missing);
      if (!index) {
        // Such a collection has no Table rows to compare, because the kind takes the object path
        // on this server. It is recorded and must be listed as expected before being skipped.
        missing_seen.emplace(version, c.file);
        const bool listed = std::any_of(std::begin(missing_columns), std::end(missing_columns), [&](const auto& m) {
          return version == std::string_view(m.version) && c.file == std::string_view(m.collection) &&
                 missing == m.column;
        });
        EXPECT_TRUE(listed) << "server column " << missing << " is missing";
        continue;
      }

      // The stored pointers refer to elements of list, which is declared earlier and not modified,
      // so it outlives this map.
      std::map<std::string, std::pair<qm::TableRow, const boost::json::value*>> objects;
      for (const auto& item : list.at("items").as_array()) {
        auto row = qm::row_from_object(c.group, c.kind, item);
        ASSERT_EQ(row.cells.size(), qm::display_columns(c.group, c.kind).size());
        // Copied before the row is moved, because the key and the moved row are arguments of the
        // same call.
        auto uid = row.uid;
        objects.emplace(std::move(uid), std::pair{std::move(row), &item});
      }
      const auto& rows = table.at("rows").as_array();
      // Catches objects that the Table lacks; a Table row without an object fails in the lookup
      // below. A repeated uid in the list also shows here, since emplace keeps only the first.
      EXPECT_EQ(rows.size(), objects.size());
      for (const auto& server_row : rows) {
        const auto& server_cells = server_row.at("cells").as_array();
        const auto metadata = server_row.at("object").at("metadata");
        const auto from_table = qm::row_from_table_cells(c.group, c.kind, *index, server_cells, metadata, now);
        const auto found = objects.find(from_table.uid);
        // Has to be an ASSERT: the next line dereferences the iterator, which is not allowed at
        // the end of the map.
        ASSERT_NE(found, objects.end()) << from_table.name << " is not in the list";
        const auto& [from_object, full_object] = found->second;
        SCOPED_TRACE(from_table.name);
        ++compared_rows;
        EXPECT_EQ(from_table.name, from_object.name);
        EXPECT_EQ(from_table.namespace_, from_object.namespace_);
        EXPECT_EQ(from_table.created, from_object.created);
        // Health has no exceptions: the known differences can excuse a text but never a different
        // judgement of the object.
        EXPECT_EQ(from_table.health, from_object.health);
        // The loop below indexes both rows with the same column, so unequal sizes must stop the
        // test here.
        ASSERT_EQ(from_table.cells.size(), from_object.cells.size());

        // The index is signed because it starts at -1 for the restart time; the size is cast to
        // keep the comparison signed.
        for (int column = last_restart_column; column < static_cast<int>(from_table.cells.size()); ++column) {
          const Difference d{version,
                             c.file,
                             from_table.name,
                             column,
                             cell_or_restart(from_table, column),
                             cell_or_restart(from_object, column),
                             &server_cells,
                             full_object};
          if (d.table == d.object) continue;
          std::string explained_by;
          // The loop runs to the end, so when several exceptions fit, the last one is credited and
          // the others may then look stale.
          for (const auto& known : known_differences) {
            if (d.collection == known.collection && column == known.column && known.explains(d))
              explained_by = known.name;
          }
          if (explained_by.empty()) {
            ADD_FAILURE() << "column " << column << " differs: table [" << d.table << "] object [" << d.object << "]";
          } else {
            ++uses[explained_by];
          }
        }
      }
    }
  }
  // Keeps the test from passing on empty or badly shortened captures, where no row would be left
  // to disagree.
  EXPECT_GT(compared_rows, 300u);
  // Looking up a name that was never counted inserts 0, so an unused exception fails with its own
  // explanation in the message.
  for (const auto& known : known_differences)
    EXPECT_GT(uses[known.name], 0) << "stale exception: " << known.name << ": " << known.why;
  for (const auto& m : missing_columns)
    EXPECT_TRUE(missing_seen.contains({m.version, m.collection})) << "stale missing column: " << m.why;
}

// Builds a row from every listed object of these kinds on both versions, checking its shape, and
// then compares a few chosen rows exactly. One set of expectations serves both versions, so these
// objects must read alike on each.
TEST(RealApiCrossCheck, KindsWithoutServerColumnsTakeTheObjectPath) {
  const struct {
    const char* collection;
    const char* name;
    std::vector<std::string> cells;
    qm::Health health;
  } expected[] = {
      {"cronjobs", "nightly-backup", {"0 2 * * *", "false", "0", "2026-12-17T02:00:00Z"}, qm::Health::neutral},
      {"cronjobs", "cleanup", {"*/15 * * * *", "true", "0", ""}, qm::Health::neutral},
      {"widgets.example.com", "sprocket", {"Ready"}, qm::Health::ok},
      {"widgets.example.com", "cog", {"WaitingForParts"}, qm::Health::error},
      {"gadgets.example.com", "gizmo", {""}, qm::Health::neutral},
      {"apiservices", "v1.apps", {"Available"}, qm::Health::ok},
      {"customresourcedefinitions", "widgets.example.com", {""}, qm::Health::neutral},
  };
  for (const char* version : versions) {
    std::map<std::pair<std::string, std::string>, qm::TableRow> rows;
    for (const auto& c : object_only_collections) {
      SCOPED_TRACE(std::string(version) + " " + c.file);
      // The empty list of server columns is what defines these kinds; a kind that gains columns
      // belongs in table_collections instead.
      EXPECT_TRUE(qm::server_columns_for_kind(c.group, c.kind).empty());
      const auto list = read_json(realapi_dir + version + "/lists/" + c.file + ".json");
      for (const auto& item : list.at("items").as_array()) {
        auto row = qm::row_from_object(c.group, c.kind, item);
        EXPECT_EQ(row.cells.size(), qm::display_columns(c.group, c.kind).size());
        EXPECT_FALSE(row.uid.empty());
        // The collection is part of the key because names can repeat between kinds. The name is
        // copied into the key before the row is moved.
        auto key = std::pair{std::string(c.file), row.name};
        rows.emplace(std::move(key), std::move(row));
      }
    }
    for (const auto& e : expected) {
      SCOPED_TRACE(std::string(version) + " " + e.collection + " " + e.name);
      const auto found = rows.find({e.collection, e.name});
      ASSERT_NE(found, rows.end());
      EXPECT_EQ(found->second.cells, e.cells);
      EXPECT_EQ(found->second.health, e.health);
    }
  }
}

}  // namespace

namespace {

// Reads one JSON document per line and skips blank lines. Unlike read_json it does not throw for a
// file that cannot be opened but returns no events, which the lifecycle comparison then reports as
// a mismatch.
std::vector<boost::json::value> read_ndjson(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<boost::json::value> events;
  for (std::string line; std::getline(file, line);)
    if (!line.empty()) events.push_back(boost::json::parse(line));
  return events;
}

// A pod created, started, deleted gracefully (it stays Terminating) and then removed, watched once as
// Tables and once as full objects: both paths tell the same story, event by event.
TEST(RealApiCrossCheck, WatchedPodLifecycleReadsTheSameOnBothPaths) {
  using Step = std::pair<std::string, qm::Health>;  // Status cell, health
  // One entry per watch event, repeats included: two Pending, one Running and three Terminating.
  // Both the number and the order of events must match, so these are not merged into distinct
  // states.
  const std::vector<Step> lifecycle{{"Pending", qm::Health::warn},     {"Pending", qm::Health::warn},
                                    {"Running", qm::Health::ok},       {"Terminating", qm::Health::warn},
                                    {"Terminating", qm::Health::warn}, {"Terminating", qm::Health::warn}};
  for (const char* version : versions) {
    SCOPED_TRACE(version);
    const std::string base = realapi_dir + version + "/watch/";
    const auto now = response_date(read_json(base + "pods-table-watch.request.json"));
    std::vector<Step> from_tables;
    std::vector<std::size_t> index;
    for (const auto& event : read_ndjson(base + "pods-table-watch.ndjson")) {
      const auto& table = event.at("object");
      std::string missing;
      // Taken from the first event and kept, so later events need not carry column definitions. It
      // comes before the bookmark check, so even a leading bookmark can supply it; value() throws
      // if a pod column is missing.
      if (index.empty()) index = column_index(table, {"pods", "", "Pod"}, missing).value();
      // Bookmarks only report how far the watch has got and describe no change of the pod, so they
      // are not steps of the lifecycle.
      if (event.at("type") == "BOOKMARK") continue;
      for (const auto& row : table.at("rows").as_array()) {
        const auto built = qm::row_from_table_cells("", "Pod", index, row.at("cells").as_array(),
                                                    row.at("object").at("metadata"), now);
        // The two watches followed different pods, so only the status text and health can be
        // compared between them; the name check makes sure that no other pod's events slipped in.
        EXPECT_EQ(built.name, "watch-demo-table");
        from_tables.emplace_back(built.cells[1], built.health);
      }
    }
    std::vector<Step> from_objects;
    for (const auto& event : read_ndjson(base + "pods-json-watch.ndjson")) {
      if (event.at("type") == "BOOKMARK") continue;
      const auto built = qm::row_from_object("", "Pod", event.at("object"));
      EXPECT_EQ(built.name, "watch-demo-json");
      from_objects.emplace_back(built.cells[1], built.health);
    }
    // Each path is compared with the fixed lifecycle and not just with the other, so both being
    // wrong in the same way still fails.
    EXPECT_EQ(from_tables, lifecycle);
    EXPECT_EQ(from_objects, lifecycle);
  }
}

}  // namespace
