/*
 * Pins the lookups that turn an API group and a kind into a RowKind, a list of display columns and
 * a list of server columns. The first test walks the known pairs and expects both lists exactly,
 * including their order. The second feeds near misses and expects the fallback: RowKind::other, a
 * single Status column and no server columns.
 */
#include "rows/kinds.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Copies the views into owned strings, because std::span has no operator== and a vector can be
// compared with the expected list directly.
std::vector<std::string> texts(std::span<const std::string_view> columns) { return {columns.begin(), columns.end()}; }

using Texts = std::vector<std::string>;

// The group is part of the key, and the core group is written as empty text; Event is therefore
// listed twice, once for each of its groups, with the same columns.
TEST(Kinds, ColumnsOfEveryKnownKind) {
  const struct {
    const char* description;
    const char* group;
    const char* kind;
    Texts display;
    // The spelling and the number of columns can differ from the display list: Internal IP is
    // Internal-IP here, and the Subjects of a RoleBinding correspond to Users, Groups and
    // ServiceAccounts. CronJob is a known kind with an empty list, so an empty list alone does not
    // mean that the kind is unknown.
    Texts server;
  } cases[] = {
      {"pod", "", "Pod", {"Ready", "Status", "Restarts", "Node", "IP"}, {"Ready", "Status", "Restarts", "Node", "IP"}},
      {"node",
       "",
       "Node",
       {"Status", "Roles", "Version", "Internal IP"},
       {"Status", "Roles", "Version", "Internal-IP"}},
      {"core event",
       "",
       "Event",
       {"Type", "Reason", "Object", "Count", "Message"},
       {"Type", "Reason", "Object", "Count", "Message"}},
      {"events.k8s.io event",
       "events.k8s.io",
       "Event",
       {"Type", "Reason", "Object", "Count", "Message"},
       {"Type", "Reason", "Object", "Count", "Message"}},
      {"secret", "", "Secret", {"Type", "Data"}, {"Type", "Data"}},
      {"config map", "", "ConfigMap", {"Data"}, {"Data"}},
      {"namespace", "", "Namespace", {"Status"}, {"Status"}},
      {"endpoints", "", "Endpoints", {"Endpoints"}, {"Endpoints"}},
      {"service account", "", "ServiceAccount", {"Secrets"}, {"Secrets"}},
      {"service",
       "",
       "Service",
       {"Type", "Cluster IP", "External IP", "Ports"},
       {"Type", "Cluster-IP", "External-IP", "Port(s)"}},
      {"persistent volume",
       "",
       "PersistentVolume",
       {"Capacity", "Access", "Reclaim", "Status", "Claim"},
       {"Capacity", "Access Modes", "Reclaim Policy", "Status", "Claim"}},
      {"persistent volume claim",
       "",
       "PersistentVolumeClaim",
       {"Status", "Volume", "Capacity", "Access", "Storage class"},
       {"Status", "Volume", "Capacity", "Access Modes", "StorageClass"}},
      {"deployment",
       "apps",
       "Deployment",
       {"Ready", "Up-to-date", "Available", "Images"},
       {"Ready", "Up-to-date", "Available", "Images"}},
      {"stateful set", "apps", "StatefulSet", {"Ready", "Images"}, {"Ready", "Images"}},
      {"daemon set",
       "apps",
       "DaemonSet",
       {"Desired", "Current", "Ready", "Available"},
       {"Desired", "Current", "Ready", "Available"}},
      {"replica set", "apps", "ReplicaSet", {"Desired", "Current", "Ready"}, {"Desired", "Current", "Ready"}},
      {"job", "batch", "Job", {"Completions", "Status"}, {"Completions", "Status"}},
      {"cron job: object path only", "batch", "CronJob", {"Schedule", "Suspend", "Active", "Last schedule"}, {}},
      {"hpa",
       "autoscaling",
       "HorizontalPodAutoscaler",
       {"Reference", "Min", "Max", "Replicas"},
       {"Reference", "MinPods", "MaxPods", "Replicas"}},
      {"ingress", "networking.k8s.io", "Ingress", {"Class", "Hosts", "Address"}, {"Class", "Hosts", "Address"}},
      {"role binding",
       "rbac.authorization.k8s.io",
       "RoleBinding",
       {"Role", "Subjects"},
       {"Role", "Users", "Groups", "ServiceAccounts"}},
      {"cluster role binding",
       "rbac.authorization.k8s.io",
       "ClusterRoleBinding",
       {"Role", "Subjects"},
       {"Role", "Users", "Groups", "ServiceAccounts"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_NE(qm::row_kind(c.group, c.kind), qm::RowKind::other);
    EXPECT_EQ(texts(qm::display_columns(c.group, c.kind)), c.display);
    EXPECT_EQ(texts(qm::server_columns_for_kind(c.group, c.kind)), c.server);
  }
}

// Neither part is trimmed, folded to one case or mapped from an older name. Deployment is known
// under apps, so the same kind with an empty group is other, and Ingress under extensions is not
// taken for the one in networking.k8s.io.
TEST(Kinds, IdentityIsTheExactGroupAndKindPair) {
  const struct {
    const char* description;
    const char* group;
    const char* kind;
  } cases[] = {
      {"kind in lower case", "", "pod"},
      {"Pod in another group", "apps", "Pod"},
      {"Deployment in the core group", "", "Deployment"},
      {"group in another case", "Apps", "Deployment"},
      {"older group of a known kind", "extensions", "Ingress"},
      {"kind with a trailing space", "", "Pod "},
      {"a custom resource", "example.com", "Widget"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::row_kind(c.group, c.kind), qm::RowKind::other);
    // An unknown pair still gets one column to show, so callers of display_columns receive a
    // non-empty list for these rows too.
    EXPECT_EQ(texts(qm::display_columns(c.group, c.kind)), Texts{"Status"});
    EXPECT_TRUE(qm::server_columns_for_kind(c.group, c.kind).empty());
  }
}

}  // namespace
