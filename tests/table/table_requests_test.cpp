// Table requests: their exact form, paging, the column checks and the outcomes of failures.
#include "table/table_requests.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <set>

#include "codec/json.hpp"
#include "error/client_error.hpp"
#include "rows/kinds.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"
#include "table/sim_client.hpp"

namespace {

namespace json = boost::json;
using qm::test::run;
using namespace qm::table;

// Checks how Table requests are built, how failures are sorted into kinds and how column
// definitions become positions, first as plain functions and then through whole lists against a
// simulated cluster of 1200 pods. The kinds steer what follows: not_supported makes list_kind_rows
// fall back to plain objects, while other failures end the list with a text. A ColumnIndexSlot
// starts empty, is handed to the list by the caller and holds the positions once definitions have
// passed the check. The simulator tests read the request log to see how many pages were asked for
// and in which form.
std::string header(const qm::kube::Request& request, std::string_view name) {
  for (const auto& [k, v] : request.headers) {
    if (k == name) return v;
  }
  return {};
}

TEST(TableRequests, QueriesInTheirOrder) {
  struct Case {
    const char* description;
    qm::kube::Request request;
    std::string expected;
  };
  // The label selector is the first member and the field selector the second, while the query
  // sends them the other way round.
  Selectors both{"app=web", "status.phase!=Running"};
  // Queries are compared as encoded text, so the order of the parameters is part of the check.
  // Values are percent-encoded: the token tok/en== goes out as tok%2Fen%3D%3D, as a bare = or &
  // could be misread as query syntax.
  const Case cases[] = {
      {"first list page without selectors", list_request("/api/v1/pods", {}, std::nullopt), "limit=500"},
      {"list page with both selectors and a continue token", list_request("/api/v1/pods", both, "tok/en=="),
       "fieldSelector=status.phase%21%3DRunning&labelSelector=app%3Dweb&limit=500&continue=tok%2Fen%3D%3D"},
      {"watch with a label selector", watch_request("/api/v1/namespaces/default/pods", {"app=web", {}}, "4711"),
       "watch=true&timeoutSeconds=290&labelSelector=app%3Dweb&allowWatchBookmarks=true&resourceVersion=4711"},
      {"watch from the empty version still sends it", watch_request("/api/v1/pods", both, ""),
       "watch=true&timeoutSeconds=290&fieldSelector=status.phase%21%3DRunning&labelSelector=app%3Dweb&"
       "allowWatchBookmarks=true&resourceVersion="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.request.query.encoded(), c.expected);
  }
}

TEST(TableRequests, TableFormAddsMetadataAndReplacesAccept) {
  auto request = watch_request("/api/v1/namespaces/default/pods", {"app=web", {}}, "4711");
  // The lower-case name is deliberate: header names do not depend on case, so the Table form has
  // to replace this one and not add a second Accept beside it.
  request.headers.emplace_back("accept", "application/yaml");
  request_table_response(request);
  // includeObject is appended behind the parameters already there, so the Table form can be put on
  // a finished list or watch request.
  EXPECT_EQ(request.path + "?" + request.query.encoded(),
            "/api/v1/namespaces/default/pods?watch=true&timeoutSeconds=290&labelSelector=app%3Dweb&"
            "allowWatchBookmarks=true&resourceVersion=4711&includeObject=Metadata");
  // The helper compares names exactly, so this also checks the spelling; the size below shows that
  // the old header is gone.
  EXPECT_EQ(header(request, "Accept"), "application/json;as=Table;v=v1;g=meta.k8s.io, application/json");
  EXPECT_EQ(request.headers.size(), 1u);
}

TEST(TableRequests, ClassifiesErrors) {
  struct Case {
    const char* description;
    qm::AppError error;
    TableError::Kind expected;
  };
  // A reason of TooManyRequests counts as throttled even under code 503, so the code alone does
  // not decide. 403 must not count as not_supported: falling back to objects would only hide the
  // refusal.
  const Case cases[] = {
      {"406", qm::AppError::cluster(qm::ClientError::status("not acceptable", "NotAcceptable", 406)),
       TableError::Kind::not_supported},
      {"415", qm::AppError::cluster(qm::ClientError::status("unsupported", "UnsupportedMediaType", 415)),
       TableError::Kind::not_supported},
      {"410", qm::AppError::cluster(qm::ClientError::status("too old", "Expired", 410)), TableError::Kind::expired},
      {"403 is a failure the user sees", qm::AppError::cluster(qm::ClientError::status("forbidden", "Forbidden", 403)),
       TableError::Kind::other},
      {"a connect failure",
       qm::AppError::cluster(qm::ClientError::link(qm::ClientErrorKind::connect, "Connection refused")),
       TableError::Kind::other},
      {"429: fewer requests, and shown",
       qm::AppError::cluster(qm::ClientError::status("Too many requests", "TooManyRequests", 429)),
       TableError::Kind::throttled},
      {"TooManyRequests under another code",
       qm::AppError::cluster(qm::ClientError::status("the server is busy", "TooManyRequests", 503)),
       TableError::Kind::throttled},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto classified = classify_table_error(c.error);
    EXPECT_EQ(classified.kind, c.expected);
    // These kinds are shown to the user, so their text must be the one the application displays
    // for the error itself. For the other two kinds no text is checked.
    if (c.expected == TableError::Kind::other || c.expected == TableError::Kind::throttled) {
      EXPECT_EQ(classified.message, qm::display_app_error(c.error));
    }
  }
}

TEST(TableRequests, ColumnIndexFromDefinitions) {
  auto names = qm::server_columns_for_kind("", "Pod");
  ASSERT_FALSE(names.empty());
  // Puts two entries that match no column in front, one of them not even an object, then the real
  // names in reverse. An entry that cannot be used still takes up a position, since cells are
  // counted by it.
  auto definitions = [&](auto rename) {
    json::array defs;
    defs.push_back(json::object{{"name", "Decoy"}});
    defs.push_back(json::value("not an object"));
    for (auto it = names.rbegin(); it != names.rend(); ++it) defs.push_back(json::object{{"name", rename(*it)}});
    return defs;
  };
  struct Case {
    const char* description;
    json::value definitions;
    bool usable;
  };
  auto same = [](std::string_view n) { return std::string(n); };
  // Changes the first letter of the first name only, so a single column that fails to match is
  // enough to make the definitions unusable.
  auto lower_first = [&](std::string_view n) {
    std::string s(n);
    if (n == names[0]) s[0] = static_cast<char>(std::tolower(s[0]));
    return s;
  };
  json::array twice = definitions(same);
  // The repeated name lands behind all the others. With seven names it stands at 8 and again at 9,
  // and the check below expects 8.
  twice.push_back(json::object{{"name", std::string(names[0])}});
  const Case cases[] = {
      {"reversed order behind other definitions", definitions(same), true},
      {"a column named twice takes the first position", twice, true},
      {"a name differing only in case is missing", definitions(lower_first), false},
      {"definitions that are not an array", json::value("x"), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ColumnIndexSlot slot;
    auto filled = fill_column_index(slot, "", "Pod", c.definitions);
    EXPECT_EQ(filled.has_value(), c.usable);
    // The slot is filled only on success, so a caller can tell from the slot alone whether there
    // are positions to use.
    EXPECT_EQ(slot.has_value(), c.usable);
    if (!slot) continue;
    const std::size_t count = names.size();
    // Name k stands behind the two leading entries and the names after it: of seven names the
    // first is at 2 + 6 = 8 and the last at 2.
    for (std::size_t k = 0; k < count; ++k) EXPECT_EQ((*slot)[k], 2 + (count - 1 - k)) << names[k];
  }
  // The definitions are good ones, so the failure comes from the kind alone. It is not_supported,
  // the same kind that a refused Table request gives.
  ColumnIndexSlot none;
  EXPECT_EQ(fill_column_index(none, "example.com", "Widget", definitions(same)).error().kind,
            TableError::Kind::not_supported)
      << "a kind without server columns";
}

class TableListAgainstSim : public qm::test::SimSuite {
 protected:
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    // 1200 pods at 500 a page make three pages, 500, 500 and 200, which gives a first, a middle
    // and a last page. The counts of requests below depend on it.
    seed_pods(1200, 7);
  }
  void SetUp() override {
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    // The empty dropColumns takes back what a case of Failures dropped; without it the cases after
    // it would lack the Status column.
    sim().set_switches(cluster(),
                       json::object{{"tables", json::object{{"pods", "serve"}}}, {"dropColumns", json::object{}}});
    sim().clear_request_log(cluster());
  }
  // The suffix picks another context of the same cluster: "-restricted" is the one whose lists are
  // refused as forbidden.
  static qm::kube::Client client(const std::string& suffix = "") {
    return qm::test::sim_client(sim(), cluster() + suffix);
  }
};

TEST_F(TableListAgainstSim, PagesThroughEveryRowWithTheTableForm) {
  ColumnIndexSlot slot;
  // run waits for the list to end, so the slot, which the list fills as it goes, outlives it.
  auto listed = run(list_table_rows(client(), "/api/v1/pods", "", "Pod", {}, slot));
  ASSERT_TRUE(listed.has_value());
  EXPECT_EQ(listed->rows.size(), 1200u);
  EXPECT_FALSE(listed->resource_version.empty());
  EXPECT_TRUE(slot.has_value());
  // A page delivered twice in place of another would still give 1200 rows; only distinct uids show
  // that the pages neither overlap nor leave a gap.
  std::set<std::string> uids;
  for (const auto& row : listed->rows) uids.insert(row.uid);
  EXPECT_EQ(uids.size(), 1200u) << "every row has its own uid";

  auto lists = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/pods");
  ASSERT_EQ(lists.size(), 3u);
  EXPECT_EQ(lists[0].at("query").as_string(), "limit=500&includeObject=Metadata");
  // The start of the second query and the end of the third are compared, because the token between
  // them is the server's own. Later pages need the Table form as much as the first.
  EXPECT_TRUE(lists[1].at("query").as_string().starts_with("limit=500&continue="));
  EXPECT_TRUE(lists[2].at("query").as_string().ends_with("&includeObject=Metadata"));
  EXPECT_EQ(lists[0].at("headers").at("accept").as_string(),
            "application/json;as=Table;v=v1;g=meta.k8s.io, application/json");
}

TEST_F(TableListAgainstSim, TheNextPageIsAskedForWhileThisOneIsStillArriving) {
  // The second page's answer stops half-way, and its connection is cut a while later: the third page is asked for
  // all the same, while the second is still arriving, with the continue token of the half that came.
  sim().arm_fault(
      cluster(),
      json::object{{"path", "/api/v1/pods"}, {"verb", "list"}, {"nth", 2}, {"stall", true}, {"stallMs", 2000}});
  ColumnIndexSlot slot;
  auto listed = run(list_table_rows(client(), "/api/v1/pods", "", "Pod", {}, slot));
  ASSERT_FALSE(listed.has_value()) << "the second page never came whole";
  // A page that breaks off fails the whole list, although the first page was complete; the rows
  // already read are not returned as a result.
  EXPECT_EQ(listed.error().kind, TableError::Kind::other);

  auto lists = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/pods");
  ASSERT_EQ(lists.size(), 3u);
  // Different queries mean a different token: the third request carries on from the second page
  // and does not repeat it.
  EXPECT_NE(lists[2].at("query"), lists[1].at("query"));
  EXPECT_TRUE(lists[2].at("query").as_string().starts_with("limit=500&continue="));
  // The times are compared as texts, which gives their order only as long as both have the same
  // fixed-width form.
  EXPECT_LT(lists[2].at("time").as_string(), lists[1].at("ended").as_string())
      << "asked for before the second page's answer ended";
}

TEST_F(TableListAgainstSim, Failures) {
  struct Case {
    const char* description;
    json::object switches;
    json::object fault;  // armed when not empty
    std::string context_suffix;
    TableError::Kind expected;
  };
  // The expiry is set on the second page, after a good first one, to show that a list under way
  // fails as a whole. Ignoring the Table form or dropping a column is found in the answer itself,
  // with no error status from the server, and still ends as not_supported.
  const Case cases[] = {
      {"406 for tables", {{"tables", json::object{{"pods", "406"}}}}, {}, "", TableError::Kind::not_supported},
      {"415 for tables", {{"tables", json::object{{"pods", "415"}}}}, {}, "", TableError::Kind::not_supported},
      {"a server that ignores the Table form",
       {{"tables", json::object{{"pods", "ignore"}}}},
       {},
       "",
       TableError::Kind::not_supported},
      {"a server column dropped",
       {{"dropColumns", json::object{{"pods", json::array{"Status"}}}}},
       {},
       "",
       TableError::Kind::not_supported},
      {"an expired continue token on the second page",
       {},
       {{"path", "/api/v1/pods"}, {"verb", "list"}, {"nth", 2}, {"status", 410}},
       "",
       TableError::Kind::expired},
      {"forbidden is shown, not a fall-back", {}, {}, "-restricted", TableError::Kind::other},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // The cases share one simulator, so the switches and faults of the case before have to go
    // first; gtest calls SetUp only once for the whole test.
    SetUp();
    if (!c.switches.empty()) sim().set_switches(cluster(), c.switches);
    if (!c.fault.empty()) sim().arm_fault(cluster(), c.fault);
    ColumnIndexSlot slot;
    auto listed = run(list_table_rows(client(c.context_suffix), "/api/v1/pods", "", "Pod", {}, slot));
    ASSERT_FALSE(listed.has_value());
    EXPECT_EQ(listed.error().kind, c.expected);
    if (c.expected == TableError::Kind::other) {
      EXPECT_NE(listed.error().message.find("forbidden"), std::string::npos);
    }
    // With no positions left behind, a caller cannot go on reading cells by columns the server
    // does not send. For an expired list nothing is claimed, as its first page may have filled the
    // slot.
    if (c.expected == TableError::Kind::not_supported) {
      EXPECT_FALSE(slot.has_value());
    }
  }
}

TEST_F(TableListAgainstSim, ASelectorTheServerRefusesIsShown) {
  ColumnIndexSlot slot;
  auto listed = run(list_table_rows(client(), "/api/v1/pods", "", "Pod", {"app in (", {}}, slot));
  ASSERT_FALSE(listed.has_value());
  // A refused selector is not a lack of Table support: asking again for plain objects would send
  // the same selector and meet the same refusal.
  EXPECT_EQ(listed.error().kind, TableError::Kind::other);
  EXPECT_FALSE(listed.error().message.empty());
}

TEST_F(TableListAgainstSim, KindRowsFallBackToObjectsWithoutTables) {
  sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", "406"}}}});
  // list_kind_rows takes no slot and gives its error as plain text, so the fall-back happens
  // inside it and the caller sees only rows.
  auto rows = run(list_kind_rows(client(), "/api/v1/pods", "", "Pod"));
  ASSERT_TRUE(rows.has_value()) << rows.error();
  EXPECT_EQ(rows->size(), 1200u);
  auto lists = qm::test::requests_of(sim(), cluster(), "list", "/api/v1/pods");
  ASSERT_EQ(lists.size(), 4u) << "one refused table page, then three object pages";
  // The fall-back starts over at the first page: there is no continue token, and includeObject is
  // gone.
  EXPECT_EQ(lists[1].at("query").as_string(), "limit=500");
}

TEST_F(TableListAgainstSim, KindRowsOfAKindWithoutColumnsNeverAskForTables) {
  // No server columns are known for this made-up kind, so Table rows could not be read, and the
  // list goes straight to objects without spending a request on a refusal.
  auto rows = run(list_kind_rows(client(), "/api/v1/namespaces", "", "Namespace-like"));
  ASSERT_TRUE(rows.has_value()) << rows.error();
  // The whole log is searched, not just one path, so a Table request anywhere in this test would
  // be found.
  for (const auto& entry : sim().request_log(cluster())) {
    EXPECT_EQ(entry.at("query").as_string().find("includeObject"), json::string::npos);
  }
}

TEST_F(TableListAgainstSim, KindRowsThatDoNotReadAreTheClientsDeserializingText) {
  // In the second case the first list is the refused Table page, so the garbled one has to be the
  // second. In the first case the garbled Table page must not lead to the object fall-back: a good
  // object list after it would turn the expected error into rows.
  const struct {
    const char* description;
    const char* tables;
    int nth;  // the list request that is garbled
  } cases[] = {
      {"a table page", "serve", 1},
      {"an object page after tables were refused", "406", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    SetUp();
    sim().set_switches(cluster(), json::object{{"tables", json::object{{"pods", c.tables}}}});
    sim().arm_fault(cluster(),
                    json::object{{"path", "/api/v1/pods"}, {"verb", "list"}, {"nth", c.nth}, {"invalidUtf8", true}});
    auto rows = run(list_kind_rows(client(), "/api/v1/pods", "", "Pod"));
    ASSERT_FALSE(rows.has_value());
    EXPECT_TRUE(rows.error().starts_with("Error deserializing response: ")) << rows.error();
  }
}

TEST_F(TableListAgainstSim, KindRowsExpiredIsItsOwnText) {
  // The expiry comes on the first request, while Tables are served. It ends the list with a fixed
  // text in place of the server's status message, and there is no second attempt with plain
  // objects to hide it.
  sim().arm_fault(cluster(), json::object{{"path", "/api/v1/pods"}, {"verb", "list"}, {"status", 410}});
  auto rows = run(list_kind_rows(client(), "/api/v1/pods", "", "Pod"));
  ASSERT_FALSE(rows.has_value());
  EXPECT_EQ(rows.error(), "list expired");
}

}  // namespace
