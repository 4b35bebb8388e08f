/*
 * Holds one constant table that ties a (group, kind) pair to its RowKind and its two column lists,
 * and answers lookups by scanning it. Callers first turn the pair into a RowKind and then use that
 * to fetch the titles to show or the server columns to read. A pair that is not in the table
 * becomes RowKind::other, which has no entry, so each lookup supplies its own fallback. The data
 * is constexpr and the lookups keep no state.
 */
#include "rows/kinds.hpp"

#include <array>

namespace qm {
namespace {

using Columns = std::span<const std::string_view>;

// The table stores spans that point into these arrays, so they need static storage. The order of
// the titles is a contract: the cells built for a kind carry no names and are matched to titles by
// position.
constexpr std::string_view pod_columns[] = {"Ready", "Status", "Restarts", "Node", "IP"};
constexpr std::string_view node_display[] = {"Status", "Roles", "Version", "Internal IP"};
// Separate from node_display because the server spells the last column "Internal-IP"; a kind whose
// names agree uses one array for both.
constexpr std::string_view node_server[] = {"Status", "Roles", "Version", "Internal-IP"};
constexpr std::string_view event_columns[] = {"Type", "Reason", "Object", "Count", "Message"};
constexpr std::string_view secret_columns[] = {"Type", "Data"};
constexpr std::string_view config_map_columns[] = {"Data"};
constexpr std::string_view status_column[] = {"Status"};
constexpr std::string_view endpoints_columns[] = {"Endpoints"};
constexpr std::string_view service_account_columns[] = {"Secrets"};
constexpr std::string_view service_display[] = {"Type", "Cluster IP", "External IP", "Ports"};
constexpr std::string_view service_server[] = {"Type", "Cluster-IP", "External-IP", "Port(s)"};
constexpr std::string_view pv_display[] = {"Capacity", "Access", "Reclaim", "Status", "Claim"};
constexpr std::string_view pv_server[] = {"Capacity", "Access Modes", "Reclaim Policy", "Status", "Claim"};
constexpr std::string_view pvc_display[] = {"Status", "Volume", "Capacity", "Access", "Storage class"};
constexpr std::string_view pvc_server[] = {"Status", "Volume", "Capacity", "Access Modes", "StorageClass"};
constexpr std::string_view deployment_columns[] = {"Ready", "Up-to-date", "Available", "Images"};
constexpr std::string_view stateful_set_columns[] = {"Ready", "Images"};
constexpr std::string_view daemon_set_columns[] = {"Desired", "Current", "Ready", "Available"};
constexpr std::string_view replica_set_columns[] = {"Desired", "Current", "Ready"};
constexpr std::string_view job_columns[] = {"Completions", "Status"};
// Has no server counterpart, as cron jobs are always read from the object.
constexpr std::string_view cron_job_display[] = {"Schedule", "Suspend", "Active", "Last schedule"};
constexpr std::string_view hpa_display[] = {"Reference", "Min", "Max", "Replicas"};
constexpr std::string_view hpa_server[] = {"Reference", "MinPods", "MaxPods", "Replicas"};
constexpr std::string_view ingress_columns[] = {"Class", "Hosts", "Address"};
constexpr std::string_view binding_display[] = {"Role", "Subjects"};
// Four server columns feed two display columns: the users, groups and service accounts together
// make up "Subjects", so the two lists cannot be paired index by index.
constexpr std::string_view binding_server[] = {"Role", "Users", "Groups", "ServiceAccounts"};

// `row_kind` must be unique in the table, because find_entry returns the first match and would
// never reach a second one.
struct KindEntry {
  std::string_view group;
  std::string_view kind;
  RowKind row_kind;
  Columns display;
  Columns server;  // empty: object path only
};

constexpr std::string_view rbac = "rbac.authorization.k8s.io";

// The size must equal the number of rows. Too many rows do not compile, but a size too large
// leaves blank entries with empty group and kind and the first enumerator, so row_kind("", "")
// would return pod instead of other. The order of rows is free, since lookups compare values and
// do not index by enumerator.
constexpr std::array<KindEntry, 22> kind_table{{
    {"", "Pod", RowKind::pod, pod_columns, pod_columns},
    {"", "Node", RowKind::node, node_display, node_server},
    {"", "Event", RowKind::event, event_columns, event_columns},
    {"events.k8s.io", "Event", RowKind::events_event, event_columns, event_columns},
    {"", "Secret", RowKind::secret, secret_columns, secret_columns},
    {"", "ConfigMap", RowKind::config_map, config_map_columns, config_map_columns},
    {"", "Namespace", RowKind::namespace_, status_column, status_column},
    {"", "Endpoints", RowKind::endpoints, endpoints_columns, endpoints_columns},
    {"", "ServiceAccount", RowKind::service_account, service_account_columns, service_account_columns},
    {"", "Service", RowKind::service, service_display, service_server},
    {"", "PersistentVolume", RowKind::persistent_volume, pv_display, pv_server},
    {"", "PersistentVolumeClaim", RowKind::persistent_volume_claim, pvc_display, pvc_server},
    {"apps", "Deployment", RowKind::deployment, deployment_columns, deployment_columns},
    {"apps", "StatefulSet", RowKind::stateful_set, stateful_set_columns, stateful_set_columns},
    {"apps", "DaemonSet", RowKind::daemon_set, daemon_set_columns, daemon_set_columns},
    {"apps", "ReplicaSet", RowKind::replica_set, replica_set_columns, replica_set_columns},
    {"batch", "Job", RowKind::job, job_columns, job_columns},
    {"batch", "CronJob", RowKind::cron_job, cron_job_display, {}},
    {"autoscaling", "HorizontalPodAutoscaler", RowKind::horizontal_pod_autoscaler, hpa_display, hpa_server},
    {"networking.k8s.io", "Ingress", RowKind::ingress, ingress_columns, ingress_columns},
    {rbac, "RoleBinding", RowKind::role_binding, binding_display, binding_server},
    {rbac, "ClusterRoleBinding", RowKind::cluster_role_binding, binding_display, binding_server},
}};

// Null for RowKind::other, the one enumerator without a row; callers must handle it.
const KindEntry* find_entry(RowKind kind) noexcept {
  for (const auto& entry : kind_table)
    if (entry.row_kind == kind) return &entry;
  return nullptr;
}

}  // namespace

RowKind row_kind(std::string_view group, std::string_view kind) noexcept {
  // Both parts must match: "Event" is in the table twice, and the group alone decides between
  // event and events_event.
  for (const auto& entry : kind_table)
    if (entry.kind == kind && entry.group == group) return entry.row_kind;
  return RowKind::other;
}

std::span<const std::string_view> display_columns(RowKind kind) noexcept {
  const auto* entry = find_entry(kind);
  // The fallback is one "Status" title, which fits the single cell that generic_status yields for
  // an other kind.
  return entry ? entry->display : Columns(status_column);
}

std::span<const std::string_view> server_columns_for_kind(RowKind kind) noexcept {
  const auto* entry = find_entry(kind);
  // An empty span can mean a listed kind without server columns (cron_job) or an unlisted one;
  // both are read from the object.
  return entry ? entry->server : Columns();
}

}  // namespace qm
