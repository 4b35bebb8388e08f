/*
 * Turns a row into compact JSON by writing each member through a JsonWriter over the caller's
 * string, with the health class spelled by health_text.
 */
#include "rows/table_row.hpp"

#include "codec/json_writer.hpp"

namespace qm {

std::string_view health_text(Health health) noexcept {
  switch (health) {
    case Health::ok: return "ok";
    case Health::warn: return "warn";
    case Health::error: return "error";
    case Health::neutral: return "neutral";
  }
  // Reached only by a value outside the enumerators; with no default label the compiler can warn
  // about an unhandled one.
  return "neutral";
}

void append_row_json(std::string& out, const TableRow& row) {
  JsonWriter w(out);
  w.begin_object().field("uid").text(row.uid).field("name").text(row.name);
  w.field("namespace").optional_text(row.namespace_).field("created").optional_text(row.created);
  w.field("cells").begin_array();
  for (const std::string& cell : row.cells) w.text(cell);
  w.end_array().field("health").text(health_text(row.health));
  if (row.last_restart) w.field("lastRestart").text(*row.last_restart);
  w.end_object();
}

}  // namespace qm
