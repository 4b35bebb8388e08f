#pragma once
#include <boost/json/fwd.hpp>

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

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, Health health);

// Compact JSON members in this order: "uid", "name", "namespace" (null when absent), "created" (null when
// absent), "cells", "health", and "lastRestart" only when present.
void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const TableRow& row);

}  // namespace qm
