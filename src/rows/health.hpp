#pragma once
// The health rules of each kind. Status texts are compared exactly and case-sensitively; numbers are
// signed 64-bit integers.
#include "rows/table_row.hpp"

#include <boost/json/fwd.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

// First match wins: "Running" (warn unless ready equals total); "Pending", "Terminating",
// "PodInitializing", "ContainerCreating" (warn); "Succeeded", "Completed" (neutral); a text shorter than
// 5 bytes (error); "Init:" followed by a digit (warn); anything else (error).
Health pod_health(std::string_view status, std::int64_t ready, std::int64_t total) noexcept;

// Desired 0 is neutral; otherwise ready at least desired is ok, ready 0 error, anything between warn.
Health replica_health(std::int64_t ready, std::int64_t desired) noexcept;

Health node_health(bool ready, bool scheduling_disabled) noexcept;
Health event_health(std::string_view type) noexcept;
Health namespace_health(std::string_view status) noexcept;
Health endpoints_health(bool has_endpoint) noexcept;
Health service_health(std::string_view type, bool has_external_address) noexcept;
Health persistent_volume_health(std::string_view status) noexcept;
Health persistent_volume_claim_health(std::string_view status) noexcept;
// The Job rule of the table path, on the server's Status text.
Health job_status_health(std::string_view status) noexcept;
Health horizontal_pod_autoscaler_health(std::int64_t current_replicas, std::int64_t max_replicas) noexcept;

struct StatusCell {
  std::string cell;
  Health health = Health::neutral;
};

// The rule for every kind the table does not know: the first of the conditions Ready, Available, Synced,
// Healthy; else status.phase; else status.health.status (with status.sync.status after " · "); else an
// empty neutral cell.
StatusCell generic_status(const boost::json::value& object);

}  // namespace qm
