#pragma once
// The rows in error of a live table of every pod of a cluster, kept current by the table's stream, for the
// cluster's issue list on other threads: while the table is fresh (its last list was delivered and no failure came
// since), the issues of the cluster's pods are read from it instead of listing every pod of the cluster again,
// next to the table's own lists.
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "kube/client.hpp"
#include "platform/hash.hpp"
#include "rows/table_row.hpp"

namespace qm::streams {

class RowsInError {
 public:
  // The table of every pod of `context`'s cluster, read with `client`.
  RowsInError(std::string context, kube::Client client) : context_(std::move(context)), client_(std::move(client)) {}

  // Whether these are the rows of `context`'s cluster as `client` reads it (a client built anew for the context,
  // after a change of its kubeconfig say, may read another cluster).
  bool serves(std::string_view context, const kube::Client& client) const {
    return context == context_ && client == client_;
  }
  // The rows in error in the order a list gives them (by namespace, then name), when the table is fresh.
  std::optional<std::vector<TableRow>> fresh_rows() const;

  // The stream's changes: a row in error (new, or changed), rows no longer in error or gone, the end of a list (rows
  // it did not list are gone; the table is fresh), a failure (it is not, until the next list is delivered).
  void put(const TableRow& row);
  void erase(std::string_view uid);
  template <class Listed>
  void list_delivered(const Listed& listed) {
    std::lock_guard lock(mutex_);
    std::erase_if(rows_, [&](const auto& entry) { return !listed.contains(entry.first); });
    fresh_ = true;
  }
  void failed();

 private:
  const std::string context_;
  const kube::Client client_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, TableRow, SeededHash, std::equal_to<>> rows_;
  bool fresh_ = false;
};

}  // namespace qm::streams
