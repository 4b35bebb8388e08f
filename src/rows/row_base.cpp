/*
 * Builds the metadata half of a row around cells and a health class the caller has already worked
 * out; the deletion check comes after that class is stored, so it can override it.
 */
#include "rows/row_base.hpp"

#include "codec/json_read.hpp"

namespace qm {
namespace {

std::optional<std::string> optional_text(const boost::json::object& metadata, std::string_view key) {
  const auto* value = metadata.if_contains(key);
  // Absent stays nullopt rather than empty text, which is what sends the uid to its fallback.
  if (!json_present(value)) return std::nullopt;
  return json_text(value);
}

}  // namespace

TableRow row_base_from_metadata(const boost::json::value& metadata, std::vector<std::string> cells, Health health) {
  TableRow row;
  row.name = json_text_at(metadata, {"name"});
  row.cells = std::move(cells);
  row.health = health;
  const auto* object = metadata.if_object();
  if (!object || object->empty()) {
    // Same form as the fallback below without a namespace: "web" gives "/web".
    row.uid = "/" + row.name;
    return row;
  }
  row.namespace_ = optional_text(*object, "namespace");
  if (auto uid = optional_text(*object, "uid")) {
    row.uid = std::move(*uid);
  } else {
    row.uid = row.namespace_.value_or("") + "/" + row.name;
  }
  row.created = optional_text(*object, "creationTimestamp");
  if (json_present(object->if_contains("deletionTimestamp"))) row.health = Health::warn;
  return row;
}

}  // namespace qm
