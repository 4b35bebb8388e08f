// Rows per second built from a captured pod Table page and from the same pods as full objects, on one
// core, next to the cost of parsing those pages, which is what should bound a list.
#include "rows/object_rows.hpp"
#include "rows/table_rows.hpp"

#include <benchmark/benchmark.h>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>

#include <fstream>
#include <sstream>
#include <string>

namespace {

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  // An empty file and one that can't be opened both end here, so a bad fixture stops the run
  // instead of timing nothing.
  if (text.str().empty()) throw std::runtime_error("cannot read " + path);
  return text.str();
}

const std::string fixtures = std::string(QM_FIXTURES_DIR) + "/realapi/v1.36/";

// Finds where each column that a pod row needs sits in the table, in the order the row builder
// names them. If the table had Name, Ready, Status and the names were Status, Name, the result
// would be 2, 0. A name the table lacks adds no entry.
std::vector<std::size_t> pod_column_index(const boost::json::value& table) {
  const auto& definitions = table.at("columnDefinitions").as_array();
  std::vector<std::size_t> index;
  for (std::string_view name : qm::server_columns_for_kind("", "Pod")) {
    for (std::size_t i = 0; i < definitions.size(); ++i) {
      if (definitions[i].at("name").as_string() == name) {
        index.push_back(i);
        // The first column of that name wins.
        break;
      }
    }
  }
  return index;
}

void BM_RowsFromPodTablePage(benchmark::State& state) {
  const auto table = boost::json::parse(read_file(fixtures + "tables/pods.json"));
  const auto index = pod_column_index(table);
  const auto& rows = table.at("rows").as_array();
  // Read once before the loop, so the clock call isn't timed and every row is built against the
  // same moment.
  const auto now = std::chrono::system_clock::now();
  for (auto _ : state) {
    for (const auto& row : rows) {
      // Every row of the fixture must carry metadata, since the pointer is dereferenced on the
      // next line.
      const auto* metadata = row.at("object").as_object().if_contains("metadata");
      auto built = qm::row_from_table_cells("", "Pod", index, row.at("cells").as_array(), *metadata, now);
      benchmark::DoNotOptimize(built);
    }
  }
  // One iteration is a whole page, so the rate is scaled to rows: 1000 iterations over 50 rows
  // count as 50,000 items.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(rows.size()));
  state.SetLabel("rows/s");
}
BENCHMARK(BM_RowsFromPodTablePage);

void BM_RowsFromPodObjects(benchmark::State& state) {
  // Parsed ahead of the loop, so only the building of rows is timed.
  const auto list = boost::json::parse(read_file(fixtures + "lists/pods.json"));
  const auto& items = list.at("items").as_array();
  for (auto _ : state) {
    for (const auto& item : items) {
      auto built = qm::row_from_object("", "Pod", item);
      benchmark::DoNotOptimize(built);
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(items.size()));
  state.SetLabel("rows/s");
}
BENCHMARK(BM_RowsFromPodObjects);

// For scale: parsing the same pages (rows per second of parsing alone).
void parse_page(benchmark::State& state, const std::string& file, const char* rows_member) {
  const auto text = read_file(fixtures + file);
  // An extra parse outside the timing, just to learn how many rows the page holds.
  const auto count = boost::json::parse(text).at(rows_member).as_array().size();
  for (auto _ : state) {
    // The parsed tree is destroyed at the end of each iteration, so the time includes freeing it.
    auto parsed = boost::json::parse(text);
    benchmark::DoNotOptimize(parsed);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(count));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(text.size()));
  state.SetLabel("rows/s of parsing");
}
void BM_ParsePodTablePage(benchmark::State& state) { parse_page(state, "tables/pods.json", "rows"); }
void BM_ParsePodObjectList(benchmark::State& state) { parse_page(state, "lists/pods.json", "items"); }
BENCHMARK(BM_ParsePodTablePage);
BENCHMARK(BM_ParsePodObjectList);

}  // namespace
