#pragma once
// Rows from the rows of a server-side Table: the cells the server rendered for the kind's server columns,
// cleaned and reshaped into the display columns, and the object's metadata.
#include "rows/kinds.hpp"
#include "rows/table_row.hpp"

#include <boost/json/fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace qm {

// Entry k: where the cell of the kind's k-th server column stands in a row's cells.
using ColumnIndex = std::span<const std::size_t>;

// The text of the k-th server column: a text cell as it is, null as the empty text, any other cell as
// compact JSON; "<none>" and "<unset>" read as the empty text, and so does a position that is missing.
std::string table_cell(ColumnIndex column_index, const boost::json::array& cells, std::size_t k);

// A decimal integer with an optional leading "+" or "-"; 0 for anything else or beyond 64 bits.
std::int64_t parse_table_int(std::string_view text) noexcept;

inline std::int64_t table_cell_int(ColumnIndex column_index, const boost::json::array& cells, std::size_t k) {
  return parse_table_int(table_cell(column_index, cells, k));
}

// "2/3" gives (2, 3), "1/2/5" gives (1, 2), "4" gives (4, 0).
std::pair<std::int64_t, std::int64_t> parse_ready_pair(std::string_view text) noexcept;

// A pod's Restarts cell: the count, and the age of the last restart in seconds when the server printed
// one, as in "3 (5m ago)".
struct RestartsCell {
  std::string_view count;
  std::optional<std::int64_t> age_seconds;
};
RestartsCell parse_restarts_cell(std::string_view text) noexcept;

// An age such as "2d3h" or "5m30s" in seconds; nothing when it does not read or does not fit 64 bits.
std::optional<std::int64_t> parse_restart_age(std::string_view age) noexcept;

// `now` minus `seconds` as RFC 3339 with whole seconds and "Z"; nothing when the time falls outside the
// years 0000 to 9999.
std::optional<std::string> timestamp_from_age(std::int64_t seconds, std::chrono::system_clock::time_point now);

// The row of one Table row. `metadata` is the row's /object/metadata (null when the server sent none);
// `now` dates a pod's last restart from the age the server printed.
TableRow row_from_table_cells(RowKind kind, ColumnIndex column_index, const boost::json::array& cells,
                              const boost::json::value& metadata, std::chrono::system_clock::time_point now);
inline TableRow row_from_table_cells(std::string_view group, std::string_view kind, ColumnIndex column_index,
                                     const boost::json::array& cells, const boost::json::value& metadata,
                                     std::chrono::system_clock::time_point now) {
  return row_from_table_cells(row_kind(group, kind), column_index, cells, metadata, now);
}

}  // namespace qm
