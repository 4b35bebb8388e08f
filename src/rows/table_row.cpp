#include "rows/table_row.hpp"

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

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

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, Health health) {
  out = health_text(health);
}

namespace {

boost::json::value optional_text(const std::optional<std::string>& text) {
  if (!text) return nullptr;
  return boost::json::string(*text);
}

}  // namespace

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const TableRow& row) {
  boost::json::array cells;
  cells.reserve(row.cells.size());
  for (const auto& cell : row.cells) cells.emplace_back(cell);
  auto& object = out.emplace_object();
  object.reserve(7);
  object.emplace("uid", row.uid);
  object.emplace("name", row.name);
  object.emplace("namespace", optional_text(row.namespace_));
  object.emplace("created", optional_text(row.created));
  object.emplace("cells", std::move(cells));
  object.emplace("health", health_text(row.health));
  if (row.last_restart) object.emplace("lastRestart", *row.last_restart);
}

}  // namespace qm
