/*
 * Maps status texts, counts and flags to a Health, with one small pure function per kind. Callers
 * pass values they have already read, except for generic_status, which searches the JSON object
 * itself and returns the cell text together with its health. Texts a rule does not know fall to
 * that rule's last return, which is neutral for some kinds and warn or error for others.
 */
#include "rows/health.hpp"

#include "codec/json_read.hpp"

#include <array>

namespace qm {
namespace {

bool is_one_of(std::string_view text, std::initializer_list<std::string_view> candidates) noexcept {
  for (auto candidate : candidates)
    if (text == candidate) return true;
  return false;
}

bool is_decimal_digit(char c) noexcept { return c >= '0' && c <= '9'; }

// Used for kinds without a rule of their own, so an unfamiliar phase stays neutral instead of
// raising a false alarm.
Health phase_health(std::string_view phase) noexcept {
  if (is_one_of(phase, {"Bound", "Ready", "Active", "Running", "Healthy", "Succeeded"})) return Health::ok;
  if (is_one_of(phase, {"Error", "Failed"})) return Health::error;
  return Health::neutral;
}

Health application_health(std::string_view status) noexcept {
  if (status == "Healthy") return Health::ok;
  if (is_one_of(status, {"Missing", "Degraded"})) return Health::error;
  if (is_one_of(status, {"Suspended", "Progressing"})) return Health::warn;
  return Health::neutral;
}

}  // namespace

Health pod_health(std::string_view status, std::int64_t ready, std::int64_t total) noexcept {
  // Equality is tested, not "at least": 1 of 2 warns, and 0 of 0 is ok.
  if (status == "Running") return ready == total ? Health::ok : Health::warn;
  if (is_one_of(status, {"Pending", "Terminating", "PodInitializing", "ContainerCreating"})) return Health::warn;
  if (is_one_of(status, {"Succeeded", "Completed"})) return Health::neutral;
  if (status.size() < 5) return Health::error;
  // An initialising pod such as Init:0/2, unlike Init:CrashLoopBackOff.
  if (status.starts_with("Init:") && status.size() > 5 && is_decimal_digit(status[5])) return Health::warn;
  return Health::error;
}

Health replica_health(std::int64_t ready, std::int64_t desired) noexcept {
  // Must come first: with desired 0, the next test would hold for ready 0 and report ok for a
  // workload scaled down to nothing.
  if (desired == 0) return Health::neutral;
  if (ready >= desired) return Health::ok;
  if (ready == 0) return Health::error;
  return Health::warn;
}

Health node_health(bool ready, bool scheduling_disabled) noexcept {
  // Not ready outranks disabled scheduling, so a node with both is an error, not a warning.
  if (!ready) return Health::error;
  return scheduling_disabled ? Health::warn : Health::ok;
}

Health event_health(std::string_view type) noexcept { return type == "Warning" ? Health::warn : Health::neutral; }

Health namespace_health(std::string_view status) noexcept { return status == "Active" ? Health::ok : Health::warn; }

Health endpoints_health(bool has_endpoint) noexcept { return has_endpoint ? Health::ok : Health::warn; }

Health service_health(std::string_view type, bool has_external_address) noexcept {
  // Only a load balancer is expected to get an address from outside; other types stay neutral
  // without one.
  return type == "LoadBalancer" && !has_external_address ? Health::warn : Health::neutral;
}

Health persistent_volume_health(std::string_view status) noexcept {
  if (status == "Bound" || status == "Available") return Health::ok;
  if (status == "Failed") return Health::error;
  return Health::warn;
}

Health persistent_volume_claim_health(std::string_view status) noexcept {
  return status == "Bound" ? Health::ok : Health::warn;
}

Health job_status_health(std::string_view status) noexcept {
  if (status == "Failed" || status == "FailureTarget") return Health::error;
  if (status == "Complete" || status == "SuccessCriteriaMet") return Health::ok;
  return Health::neutral;
}

Health horizontal_pod_autoscaler_health(std::int64_t current_replicas, std::int64_t max_replicas) noexcept {
  // Warns when there is no room left to scale: 10 of 10 warns, 9 of 10 does not. The second test
  // keeps 0 of 0 from counting as a reached limit.
  return current_replicas >= max_replicas && max_replicas >= 1 ? Health::warn : Health::neutral;
}

StatusCell generic_status(const boost::json::value& object) {
  static constexpr std::array<std::string_view, 4> condition_types{"Ready", "Available", "Synced", "Healthy"};
  for (std::string_view type : condition_types) {
    const auto* condition = find_condition(object, type);
    // Only an absent condition passes the turn to the next type. One that is present decides the
    // result even when it is not true, so a failing Ready hides a true Available.
    if (!condition) continue;
    if (condition_is_true(condition)) return {std::string(type), Health::ok};
    const auto* status = condition->if_contains("status");
    const bool is_false = status && status->is_string() && status->get_string() == "False";
    std::string reason = json_text(condition->if_contains("reason"));
    // A Ready condition with status "False" and no reason shows "NotReady" as an error; with
    // status "Unknown" the same text is only a warning.
    if (reason.empty()) reason = "Not" + std::string(type);
    return {std::move(reason), is_false ? Health::error : Health::warn};
  }
  // A phase that is not a string is skipped, and the search goes on to status.health.
  if (const auto* phase = json_value_at(object, {"status", "phase"}); phase && phase->is_string()) {
    std::string_view text = phase->get_string();
    return {std::string(text), phase_health(text)};
  }
  if (const auto* health = json_value_at(object, {"status", "health", "status"}); health && health->is_string()) {
    std::string_view text = health->get_string();
    std::string cell(text);
    const std::string sync = json_text_at(object, {"status", "sync", "status"});
    // The sync text is only appended for display, as in "Healthy · OutOfSync"; the health is taken
    // from `text` alone and stays ok here.
    if (!sync.empty()) cell += " \u00b7 " + sync;
    return {std::move(cell), application_health(text)};
  }
  return {};
}

}  // namespace qm
