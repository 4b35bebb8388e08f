// Live tables over compressed answers: the rows a gzip-compressed list and watch give are the rows of plain ones,
// and a compressed page cut short is shown with the client's text.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>

#include "rows/table_row.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "support/table_rows.hpp"
#include "table/loop_harness.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using qm::test::eventually;
using qm::test::LoopRun;

constexpr int kPods = 700;  // a first page of 500 rows is several times the server's 128 KiB threshold
const std::string kPath = "/api/v1/namespaces/default/pods";

class CompressedTables : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    seed_pods(kPods, 5, json::array{"default"});
  }
  void SetUp() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    sim().clear_request_log(cluster());
  }
  static qm::kube::Client client() { return qm::test::sim_client(sim(), cluster()); }
  static void compress(bool on) {
    sim().set_switches(cluster(), json::object{{"compression", on}, {"compressWatches", on}});
  }
};

// The rows a loop's updates leave, as the page would hold them.
qm::test::RowsByUid rows_of(const std::vector<qm::table::TableUpdate>& updates) {
  qm::test::RowsByUid rows;
  for (const auto& update : updates) {
    if (const auto* upsert = std::get_if<qm::table::Upsert>(&update)) {
      std::string text;
      qm::append_row_json(text, upsert->row);
      rows[upsert->row.uid] = json::parse(text).as_object();
    } else if (const auto* gone = std::get_if<qm::table::Delete>(&update)) {
      rows.erase(gone->uid);
    }
  }
  return rows;
}

TEST_F(CompressedTables, ACompressedListAndWatchReadTheSameRowsAsPlainOnes) {
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    compress(compressed);
    sim().clear_request_log(cluster());
    qm::rt::ManualClock clock;
    LoopRun loop({client(), kPath, "", "Pod", {}}, clock);
    ASSERT_TRUE(eventually([&] {
      return loop.count("done") == 1 && qm::test::requests_of(sim(), cluster(), "watch", kPath).size() == 1;
    }));
    const auto listed = loop.count("upsert");

    // Changes the watch carries: a pod created, one deleted.
    const std::string added = compressed ? "added-compressed" : "added-plain";
    sim().control(
        "POST", "/clusters/" + cluster() + "/objects",
        json::object{
            {"resource", "pods"},
            {"object",
             json::object{
                 {"metadata", json::object{{"name", added}, {"namespace", "default"}}},
                 {"spec", json::object{{"containers", json::array{json::object{{"name", "c"}, {"image", "x"}}}}}}}}});
    auto first = std::get<qm::table::Upsert>(loop.raw_updates()[1]).row;
    sim().control("DELETE", "/clusters/" + cluster() + "/objects?resource=pods&namespace=default&name=" + first.name +
                                "&gracePeriodSeconds=0");
    ASSERT_TRUE(eventually([&] { return loop.count("upsert") > listed && loop.count("delete") >= 1; }));

    // What the page holds equals a fresh list, read uncompressed.
    compress(false);
    auto page = qm::test::without_last_restart(rows_of(loop.raw_updates()));
    auto server = qm::test::without_last_restart(qm::test::listed_rows(client(), kPath, "Pod"));
    EXPECT_EQ(qm::test::row_differences(page, server), "");
    EXPECT_EQ(page.size(), static_cast<size_t>(kPods));

    // What went over the wire: every request asked for gzip; the answers came compressed when the server could.
    auto lists = qm::test::requests_of(sim(), cluster(), "list", kPath);
    auto watches = qm::test::requests_of(sim(), cluster(), "watch", kPath);
    ASSERT_GE(lists.size(), 2u);
    ASSERT_EQ(watches.size(), 1u);
    for (const auto* request : {&lists[0], &lists[1], &watches[0]})
      EXPECT_EQ(request->at("headers").at("accept-encoding"), "gzip");
    const json::value gzip = compressed ? json::value("gzip") : json::value(nullptr);
    auto encoding = [](const json::object& entry) {
      return entry.contains("encoding") ? entry.at("encoding") : json::value(nullptr);
    };
    EXPECT_EQ(encoding(lists[0]), gzip);
    EXPECT_EQ(encoding(watches[0]), gzip);
  }
}

TEST_F(CompressedTables, ACompressedPageCutShortIsShownWithItsText) {
  compress(true);
  sim().arm_fault(cluster(), json::object{{"path", kPath}, {"verb", "list"}, {"endEarly", true}});
  qm::table::ColumnIndexSlot slot;
  auto listed = qm::test::run(qm::table::list_table_rows(client(), kPath, "", "Pod", {}, slot));
  ASSERT_FALSE(listed.has_value());
  EXPECT_EQ(listed.error().message,
            "BeastError: truncated gzip-compressed body: it ends before the compressed data does");
}

}  // namespace
