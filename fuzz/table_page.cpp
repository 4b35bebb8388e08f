// A list answer through the row builders: the input's first line names the kind ("apps/Deployment", "/Pod" for the
// core group; no line break: Pods), the rest is the body. A Table answer has the kind's server columns looked up in
// its column definitions and its rows built from their cells; a list of full objects has a row built from each item.
// The rows are what the page receives. The answer read as it arrives, in pieces of a size the input chooses, keeping
// only what rows are built from, fails where the whole answer fails and otherwise reads as it does; read in one
// piece, it fails with the whole answer's text.
#include <boost/json.hpp>

#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "kube/errors.hpp"
#include "rows/object_rows.hpp"
#include "table/table_page_reader.hpp"
#include "table/table_requests.hpp"
#include "table_input.hpp"

namespace json = boost::json;
using qm::fuzz::require;

namespace {

qm::Result<json::value> read_in_pieces(std::string_view body, std::size_t piece) {
  qm::table::TablePageReader reader;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    if (auto read = reader.write(body.substr(at, piece)); !read) return read.error();
  }
  return reader.finish();
}

// The rows of a Table answer as the page receives them (without the restart times, which follow the clock); none
// when its columns are not found.
std::optional<std::string> table_rows_text(const json::value& answer, const qm::fuzz::KindAndBody& input) {
  if (!answer.is_object()) return std::nullopt;
  const auto* definitions = answer.get_object().if_contains("columnDefinitions");
  qm::table::ColumnIndexSlot slot;
  if (!qm::table::fill_column_index(slot, input.group, input.kind, definitions ? *definitions : json::value())) {
    return std::nullopt;
  }
  std::string text;
  for (auto row : qm::table::rows_of_table(answer.get_object(), input.group, input.kind, *slot)) {
    row.last_restart.reset();
    qm::append_row_json(text, row);
  }
  return text;
}

void require_same_reading(const qm::fuzz::KindAndBody& input, const qm::Result<json::value>& whole) {
  if (!whole) {
    const auto at_once = read_in_pieces(input.body, input.body.size() + 1);
    require(!at_once && qm::display_app_error(at_once.error()) == qm::display_app_error(whole.error()),
            "read in one piece, an answer fails with the text of the whole answer");
  }
  const auto kept = read_in_pieces(input.body, 1 + input.body.size() % 13);
  require(kept.has_value() == whole.has_value(), "read in pieces, an answer fails where it fails whole");
  if (!kept) {
    // (A token cut between two pieces can be found broken later, and for another reason: the texts may differ.)
    require(qm::display_app_error(kept.error()).starts_with("Error deserializing response: "),
            "read in pieces, an answer fails as one that does not read");
    return;
  }
  require(table_rows_text(*kept, input) == table_rows_text(*whole, input),
          "read in pieces, an answer gives the rows of the whole answer");
  require(qm::table::remaining_item_count_of(*kept) == qm::table::remaining_item_count_of(*whole),
          "read in pieces, an answer gives the remaining count of the whole answer");
  for (const char* pointer : {"/kind", "/metadata/continue", "/metadata/resourceVersion"}) {
    boost::system::error_code ec;
    const json::value* a = kept->find_pointer(pointer, ec);
    const json::value* b = whole->find_pointer(pointer, ec);
    require(a == nullptr ? b == nullptr : b != nullptr && *a == *b,
            "read in pieces, an answer gives the kind, version and continue token of the whole answer");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto input = qm::fuzz::kind_and_body(qm::fuzz::input_text(data, size));
  require_same_reading(input, qm::kube::answer_json(input.body));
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
