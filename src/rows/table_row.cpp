#include "rows/table_row.hpp"

#include "codec/json.hpp"

namespace qm {

std::string_view health_text(Health health) noexcept {
  switch (health) {
    case Health::ok: return "ok";
    case Health::warn: return "warn";
    case Health::error: return "error";
    case Health::neutral: return "neutral";
  }
  return "neutral";
}

namespace {

void append_optional_text(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json_append_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

void append_row_json(std::string& out, const TableRow& row) {
  out += R"({"uid":)";
  json_append_string(out, row.uid);
  out += R"(,"name":)";
  json_append_string(out, row.name);
  out += R"(,"namespace":)";
  append_optional_text(out, row.namespace_);
  out += R"(,"created":)";
  append_optional_text(out, row.created);
  out += R"(,"cells":[)";
  for (std::size_t i = 0; i < row.cells.size(); ++i) {
    if (i > 0) out += ',';
    json_append_string(out, row.cells[i]);
  }
  out += R"(],"health":)";
  json_append_string(out, health_text(row.health));
  if (row.last_restart) {
    out += R"(,"lastRestart":)";
    json_append_string(out, *row.last_restart);
  }
  out += '}';
}

}  // namespace qm
