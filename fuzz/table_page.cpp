// A list answer through the row builders: the input's first line names the kind ("apps/Deployment", "/Pod" for the
// core group; no line break: Pods), the rest is the body. A Table answer has the kind's server columns looked up in
// its column definitions and its rows built from their cells; a list of full objects has a row built from each item.
// The rows are what the page receives.
#include <boost/json.hpp>

#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "rows/object_rows.hpp"
#include "table/table_requests.hpp"
#include "table_input.hpp"

namespace json = boost::json;
using qm::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::kind_and_body(qm::fuzz::input_text(data, size));
  auto answer = qm::json_parse(input.body);
  if (!answer || !answer->is_object()) return 0;
  const json::object& list = answer->get_object();

  if (const auto* definitions = list.if_contains("columnDefinitions")) {
    qm::table::ColumnIndexSlot slot;
    if (qm::table::fill_column_index(slot, input.group, input.kind, *definitions)) {
      require(slot->size() == qm::server_columns_for_kind(input.group, input.kind).size(),
              "every server column is found");
      qm::fuzz::require_page_rows(qm::table::rows_of_table(list, input.group, input.kind, *slot), input.group,
                                  input.kind);
    }
  }
  if (const auto* items = list.if_contains("items"); items && items->is_array()) {
    std::vector<qm::TableRow> rows;
    for (const auto& item : items->get_array()) rows.push_back(qm::row_from_object(input.group, input.kind, item));
    qm::fuzz::require_page_rows(rows, input.group, input.kind);
  }
  return 0;
}
