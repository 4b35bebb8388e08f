#pragma once
// The input form of the table targets: a first line naming the kind, then the body; and what every row the page
// receives must be.
#include <string>
#include <string_view>
#include <vector>

#include "codec/json.hpp"
#include "codec/text_decoding.hpp"
#include "fuzz_check.hpp"
#include "rows/kinds.hpp"
#include "rows/table_row.hpp"

namespace qm::fuzz {

struct KindAndBody {
  std::string group;
  std::string kind = "Pod";
  std::string_view body;
};

// "group/Kind\n" then the body; the group is empty for the core group. Without a line break the whole input is
// the body of a Pod list.
inline KindAndBody kind_and_body(std::string_view input) {
  KindAndBody out;
  const auto end = input.find('\n');
  if (end == std::string_view::npos) {
    out.body = input;
    return out;
  }
  const std::string_view head = input.substr(0, end);
  const auto slash = head.find('/');
  out.group = std::string(head.substr(0, slash == std::string_view::npos ? 0 : slash));
  out.kind = std::string(slash == std::string_view::npos ? head : head.substr(slash + 1));
  out.body = input.substr(end + 1);
  return out;
}

// Each row has one cell per display column of its kind and reaches the page as a valid JSON text.
inline void require_page_rows(const std::vector<TableRow>& rows, std::string_view group, std::string_view kind) {
  const auto columns = display_columns(group, kind).size();
  for (const auto& row : rows) {
    require(row.cells.size() == columns, "a row has one cell per display column");
    std::string text;
    append_row_json(text, row);
    require(json_parse(text).has_value(), "a row is a valid JSON text");
  }
}

}  // namespace qm::fuzz
