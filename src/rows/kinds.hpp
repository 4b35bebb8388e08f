#pragma once
// What the program knows of each resource kind's table: the column titles the page shows and the
// server-side Table columns the cells are read from. Kinds are told apart by the exact (group, kind)
// pair; version, plural, scope and verbs never matter. Every pair not listed is an "other" kind.
#include <span>
#include <string_view>

namespace qm {

enum class RowKind {
  pod,
  node,
  event,         // core group
  events_event,  // group events.k8s.io
  secret,
  config_map,
  namespace_,
  endpoints,
  service_account,
  service,
  persistent_volume,
  persistent_volume_claim,
  deployment,
  stateful_set,
  daemon_set,
  replica_set,
  job,
  cron_job,
  horizontal_pod_autoscaler,
  ingress,
  role_binding,
  cluster_role_binding,
  other,
};

RowKind row_kind(std::string_view group, std::string_view kind) noexcept;

// The titles of the page's columns; an other kind has the single title "Status".
std::span<const std::string_view> display_columns(RowKind kind) noexcept;
inline std::span<const std::string_view> display_columns(std::string_view group, std::string_view kind) noexcept {
  return display_columns(row_kind(group, kind));
}

// The names of the server Table columns that feed the display columns, in display order; empty when the
// kind always takes the object path.
std::span<const std::string_view> server_columns_for_kind(RowKind kind) noexcept;
inline std::span<const std::string_view> server_columns_for_kind(std::string_view group,
                                                                 std::string_view kind) noexcept {
  return server_columns_for_kind(row_kind(group, kind));
}

}  // namespace qm
