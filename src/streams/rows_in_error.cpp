/*
 * Guards the rows in error and their freshness flag with one mutex, so that a reader gets a copy
 * taken at one moment. A failure clears only the flag and keeps the rows.
 */
#include "streams/rows_in_error.hpp"

#include <algorithm>
#include <tuple>

namespace qm::streams {

std::optional<std::vector<TableRow>> RowsInError::fresh_rows() const {
  std::vector<TableRow> rows;
  {
    std::lock_guard lock(mutex_);
    if (!fresh_) return std::nullopt;
    rows.reserve(rows_.size());
    for (const auto& [uid, row] : rows_) rows.push_back(row);
  }
  // Sorted on the copy, after the lock is released; a row without a namespace comes before those
  // with one.
  std::sort(rows.begin(), rows.end(), [](const TableRow& a, const TableRow& b) {
    return std::tie(a.namespace_, a.name) < std::tie(b.namespace_, b.name);
  });
  return rows;
}

void RowsInError::put(const TableRow& row) {
  std::lock_guard lock(mutex_);
  rows_.insert_or_assign(row.uid, row);
}

void RowsInError::erase(std::string_view uid) {
  std::lock_guard lock(mutex_);
  if (auto found = rows_.find(uid); found != rows_.end()) rows_.erase(found);
}

void RowsInError::failed() {
  std::lock_guard lock(mutex_);
  fresh_ = false;
}

}  // namespace qm::streams
