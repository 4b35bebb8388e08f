#pragma once
// One message of a live table's list-and-watch loop to its batcher.
#include <string>
#include <variant>

#include "rows/table_row.hpp"

namespace qm::table {

struct ListStart {
  bool operator==(const ListStart&) const = default;
};
// The row with this uid is new or changed.
struct Upsert {
  TableRow row;
  bool operator==(const Upsert&) const = default;
};
// The full list is complete: rows not sent since the last ListStart are gone.
struct ListDone {
  bool operator==(const ListDone&) const = default;
};
struct Delete {
  std::string uid;
  bool operator==(const Delete&) const = default;
};
// A failure the user is to see; the loop goes on.
struct Failed {
  std::string message;
  bool operator==(const Failed&) const = default;
};

using TableUpdate = std::variant<ListStart, Upsert, ListDone, Delete, Failed>;

}  // namespace qm::table
