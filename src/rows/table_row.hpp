#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The health class of a row; the page colours and filters rows by it.
enum class Health { ok, warn, error, neutral };

// "ok", "warn", "error" or "neutral".
std::string_view health_text(Health health) noexcept;

// One row of a live table.
struct TableRow {
  std::string uid;
  std::string name;
  std::optional<std::string> namespace_;  // absent for cluster-scoped objects
  std::optional<std::string> created;     // creationTimestamp as the server wrote it
  std::vector<std::string> cells;         // one text per display column of the kind
  Health health = Health::neutral;
  std::optional<std::string> last_restart;  // pods only: RFC 3339 time of the latest container restart

  friend bool operator==(const TableRow&, const TableRow&) = default;
};

// Appends the row's compact JSON to `out`, members in this order: "uid", "name", "namespace" (null when absent),
// "created" (null when absent), "cells", "health", and "lastRestart" only when present. Written straight into
// the text: a first list of 100k rows goes to the page as one message.
void append_row_json(std::string& out, const TableRow& row);

}  // namespace qm
