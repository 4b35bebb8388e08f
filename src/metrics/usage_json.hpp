#pragma once
// The usage reports as the page reads them: every member in the order the page's tests pin, floats in the reports'
// own number form (metrics/number_json.hpp).
#include <string>

#include "metrics/usage_reports.hpp"

namespace qm::metrics {

std::string node_usage_json(const NodeUsageReport& report);
std::string pod_usage_json(const PodUsageReport& report);
std::string pod_history_json(const PodHistoryReport& report);

}  // namespace qm::metrics
