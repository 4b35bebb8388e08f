// Lines of a watch body through the row builders: the input's first line names the kind (as for table pages), every
// later line is one watch event. An event whose object is a Table has its rows built from their cells, with the
// kind's server columns where the server's Table puts them by default (the table path); any other object is built
// into a row as a full object and gives the key it would be deleted by (the object path). The rows are what the
// page receives.
#include <boost/json.hpp>

#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "rows/object_rows.hpp"
#include "table/table_loop.hpp"
#include "table_input.hpp"

namespace json = boost::json;
using qm::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::kind_and_body(qm::fuzz::input_text(data, size));
  std::vector<std::size_t> column_index(qm::server_columns_for_kind(input.group, input.kind).size());
  for (std::size_t i = 0; i < column_index.size(); ++i) column_index[i] = i;

  std::string_view body = input.body;
  while (!body.empty()) {
    const auto end = body.find('\n');
    const std::string_view line = body.substr(0, end);
    body.remove_prefix(end == std::string_view::npos ? body.size() : end + 1);
    auto event = qm::json_parse(line);
    if (!event || !event->is_object()) continue;
    const json::value* object = event->get_object().if_contains("object");
    if (!object || !object->is_object()) continue;
    const json::value* kind = object->get_object().if_contains("kind");
    if (kind && kind->is_string() && kind->get_string() == "Table") {
      if (!column_index.empty()) {
        qm::fuzz::require_page_rows(
            qm::table::rows_of_table(object->get_object(), input.group, input.kind, column_index), input.group,
            input.kind);
      }
      continue;
    }
    qm::fuzz::require_page_rows({qm::row_from_object(input.group, input.kind, *object)}, input.group, input.kind);
    require(qm::is_valid_utf8(qm::table::deleted_object_key(*object)), "a deleted object's key is UTF-8 text");
  }
  return 0;
}
