#pragma once
// Rows from full objects: cells read from fixed member paths, the pod status worked out from the states
// of its containers, and a pod's last restart from its containers' last termination times.
#include "rows/kinds.hpp"
#include "rows/table_row.hpp"

#include <boost/json/fwd.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace qm {

struct RowCells {
  std::vector<std::string> cells;  // in the kind's display column order
  Health health = Health::neutral;
};

RowCells pod_cells_from_object(const boost::json::value& pod);

RowCells cells_from_object(RowKind kind, const boost::json::value& object);
inline RowCells cells_from_object(std::string_view group, std::string_view kind, const boost::json::value& object) {
  return cells_from_object(row_kind(group, kind), object);
}

TableRow row_from_object(RowKind kind, const boost::json::value& object);
inline TableRow row_from_object(std::string_view group, std::string_view kind, const boost::json::value& object) {
  return row_from_object(row_kind(group, kind), object);
}

}  // namespace qm
