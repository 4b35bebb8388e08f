#pragma once
#include "rows/table_row.hpp"

#include <boost/json/fwd.hpp>

#include <string>
#include <vector>

namespace qm {

// The row of an object from its metadata: uid (or "{namespace}/{name}" when it has none), name,
// namespace, creation time. An object being deleted is always warn, whatever its kind's rule said.
// lastRestart stays absent; the pod builders fill it.
TableRow row_base_from_metadata(const boost::json::value& metadata, std::vector<std::string> cells, Health health);

}  // namespace qm
