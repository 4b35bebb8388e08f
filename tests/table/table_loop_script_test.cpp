// The table path of the list-and-watch loop against a scripted API server: every watch event kind, the expiry,
// failure and back-off rules, on a manual clock.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>
#include <mutex>

#include "kube/config.hpp"
#include "kube/errors.hpp"
#include "kube/text.hpp"
#include "rows/kinds.hpp"
#include "support/test_servers.hpp"
#include "table/loop_harness.hpp"

namespace {

namespace net = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;
using qm::test::HostileServer;

// One answer of the script: a status and the body's lines.
struct Answer {
  int status = 200;
  // Each entry is sent with a newline after it, so an entry of a watch answer is one event, and a
  // list answer is a single entry holding the whole table.
  std::vector<std::string> lines;
};

// An API server that answers requests in order from a script; once the script is done, every request gets a
// 200 whose body never comes (the loop then waits in a watch: "parked").
class ScriptedApi {
 public:
  explicit ScriptedApi(std::vector<Answer> script)
      : shared_(std::make_shared<Shared>(std::move(script))), server_(serve(shared_)) {}

  // Returns a copy made under the lock, because the server may add a request while the test is
  // looking at the list.
  std::vector<std::string> requests() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests;
  }
  // Strictly greater, because the request that takes the last scripted answer only makes the two
  // sizes equal. With a script of two answers the loop is parked from its third request on.
  bool parked() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->requests.size() > shared_->script.size();
  }
  qm::kube::Client client() const { return qm::test::client_of(server_); }

 private:
  // The state is shared by the test and the server's handler, and the handler holds its own
  // reference. The mutex guards requests, which grows with each request read; script stays as it
  // was constructed.
  struct Shared {
    explicit Shared(std::vector<Answer> s) : script(std::move(s)) {}
    std::mutex mutex;
    std::vector<Answer> script;
    std::vector<std::string> requests;  // request lines
  };

  static HostileServer::Serve serve(std::shared_ptr<Shared> shared) {
    return [shared](HostileServer::Stream& stream) -> net::awaitable<void> {
      // Errors come back as values instead of exceptions, so a client that drops the connection,
      // as an aborted loop may, does not throw out of the handler.
      constexpr auto token = net::as_tuple(net::use_awaitable);
      std::string head = co_await qm::test::read_request_head(stream);
      // A connection that brings no request is not recorded and so uses up no answer of the
      // script.
      if (head.empty()) co_return;
      std::optional<Answer> answer;
      {
        // Taking the index and adding the request under one lock gives each request its own
        // answer, even on two connections at once. The block ends before the next co_await, so the
        // mutex is not held while the coroutine is suspended.
        std::lock_guard lock(shared->mutex);
        auto index = shared->requests.size();
        shared->requests.push_back(head.substr(0, head.find("\r\n")));
        if (index < shared->script.size()) answer = shared->script[index];
      }
      if (!answer) {
        // The headers are complete but no chunk follows, so the client sees an accepted request
        // whose body stays open. That holds for a list as well as for a watch.
        std::string parked = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
        co_await net::async_write(stream, net::buffer(parked), token);
        // This timer runs on real time, not on the test's manual clock, so advancing the clock
        // does not end the parked answer.
        net::steady_timer forever(stream.get_executor(), std::chrono::hours(1));
        co_await forever.async_wait(token);
        co_return;
      }
      std::string body;
      // An answer without lines gets a body of length 0: watch({}) is a watch that opens with 200
      // and ends at once without an event.
      for (const auto& line : answer->lines) body += line + "\n";
      std::string reply = "HTTP/1.1 " + std::to_string(answer->status) +
                          " X\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                          std::to_string(body.size()) + "\r\n\r\n" + body;
      co_await net::async_write(stream, net::buffer(reply), token);
      co_await stream.async_shutdown(token);
    };
  }

  // Must stay declared before server_: members are initialised in this order, and the server's
  // handler is built from shared_.
  std::shared_ptr<Shared> shared_;
  HostileServer server_;
};

// Takes the column names from the program's own list for pods, so the scripted table follows that
// list when it changes.
json::array pod_columns() {
  json::array defs;
  for (auto name : qm::server_columns_for_kind("", "Pod"))
    defs.push_back(json::object{{"name", name}, {"type", "string"}});
  return defs;
}

// Makes one cell for each column of pod_columns. The uid is what the expected updates show
// ("upsert a"), and rv is the version of this one object, apart from the version of the table
// around it.
json::object pod_row(std::string_view uid, std::string_view rv) {
  json::array cells;
  for (std::size_t i = 0; i < qm::server_columns_for_kind("", "Pod").size(); ++i) cells.emplace_back("1");
  return json::object{{"cells", cells},
                      {"object", json::object{{"kind", "PartialObjectMetadata"},
                                              {"metadata", json::object{{"name", "pod-" + std::string(uid)},
                                                                        {"namespace", "default"},
                                                                        {"uid", uid},
                                                                        {"resourceVersion", rv}}}}}};
}

// An empty rv or continue_token leaves its member out of the metadata altogether, so a table
// without a token is the last page of a list.
json::object table(std::vector<json::object> rows, std::string_view rv, std::string_view continue_token = "") {
  json::array r;
  for (auto& row : rows) r.push_back(std::move(row));
  json::object metadata;
  if (!rv.empty()) metadata["resourceVersion"] = rv;
  if (!continue_token.empty()) metadata["continue"] = continue_token;
  return json::object{{"kind", "Table"},
                      {"apiVersion", "meta.k8s.io/v1"},
                      {"metadata", metadata},
                      {"columnDefinitions", pod_columns()},
                      {"rows", r}};
}

std::string event(std::string_view type, const json::value& object) {
  return json::serialize(json::object{{"type", type}, {"object", object}});
}
// The table in the event carries no version of its own, so the loop can only take one from the
// row. After the change of "b" at 13, the first case expects the next watch to ask for
// resourceVersion=13.
std::string change(std::string_view type, std::string_view uid, std::string_view rv) {
  return event(type, table({pod_row(uid, rv)}, ""));
}
// Without a message the member is left out rather than sent empty, which is what the "watch
// failed" case needs.
std::string status_json(int code, std::optional<std::string> message) {
  json::object s{{"kind", "Status"}, {"apiVersion", "v1"}, {"status", "Failure"}, {"reason", "X"}, {"code", code}};
  if (message) s["message"] = *message;
  return json::serialize(s);
}

// The list's version 10 is higher than those of its rows (5 and 6), so a watch that asks for
// resourceVersion=10 shows that the loop started from the list's version and not from a row's.
const Answer list_ab{200, {json::serialize(table({pod_row("a", "5"), pod_row("b", "6")}, "10"))}};
const std::vector<std::string> listed_ab{"start", "upsert a", "upsert b", "done"};
// The same list in two pages.
const Answer page_a{200, {json::serialize(table({pod_row("a", "5")}, "10", "next-page"))}};
const Answer page_b{200, {json::serialize(table({pod_row("b", "6")}, "10"))}};
Answer watch(std::vector<std::string> lines) { return Answer{200, std::move(lines)}; }
Answer refused(int code) { return Answer{code, {status_json(code, "refused " + std::to_string(code))}}; }
// Builds the expected text from the same body that refused(code) sends, through the program's own
// error functions, so the cases check that the error is passed on and not how it is worded.
std::string shown(int code) {
  return qm::display_app_error(qm::kube::status_error(code, status_json(code, "refused " + std::to_string(code))));
}

// Joins expected updates in the case table. The left side is taken by value, so the shared
// listed_ab is not changed. A bare braced list cannot be an operand, which is why the cases spell
// out the vector type.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(TableLoopScript, WatchEventsExpiryAndBackOff) {
  struct Case {
    const char* description;
    std::vector<Answer> script;
    // An empty list means the loop must get to its parked request without sleeping at all, as in
    // the cases that list again at once.
    std::vector<qm::rt::Clock::duration> sleeps;  // in order, each exactly
    std::vector<std::string> expected;
    // A part of the request line that tells which request it is: "limit=500" for a list,
    // "watch=true" for a watch, "resourceVersion=13" for where a watch resumes.
    std::string last_request_has;  // the request the loop waits in
  };
  // The parked request comes after the last scripted answer, so each script stops one request
  // short of what the loop sends. In the run of expired watches, the first 410 after a good list
  // is followed by a list at once, the second by 1 s and the third by 2 s, and the loop then parks
  // in a watch. In the case of the refused watch, two failed lists cost 1 s and 2 s, and the 403
  // after the good list costs 4 s, because a delivered list alone does not reset the back-off.
  const Case cases[] = {
      {"ADDED, MODIFIED and DELETED become upserts and a delete",
       {list_ab, watch({change("ADDED", "c", "11"), change("MODIFIED", "a", "12"), change("DELETED", "b", "13")})},
       {1s},
       listed_ab + std::vector<std::string>{"upsert c", "upsert a", "delete b"},
       "resourceVersion=13&includeObject=Metadata"},
      {"an ERROR 410 event lists again at once",
       {list_ab, watch({event("ERROR", json::parse(status_json(410, "too old")))}), list_ab},
       {},
       listed_ab + listed_ab,
       "watch=true"},
      {"a watch answered 410 lists again at once",
       {list_ab, refused(410), list_ab},
       {},
       listed_ab + listed_ab,
       "watch=true"},
      {"an ERROR 500 with a message shows it and waits",
       {list_ab, watch({event("ERROR", json::parse(status_json(500, "etcd down")))})},
       {1s},
       listed_ab + std::vector<std::string>{"failed etcd down"},
       "limit=500"},
      {"an ERROR without a message shows \"watch failed\"",
       {list_ab, watch({event("ERROR", json::parse(status_json(500, std::nullopt)))})},
       {1s},
       listed_ab + std::vector<std::string>{"failed watch failed"},
       "limit=500"},
      {"a bookmark sends nothing and advances the version",
       {list_ab, watch({event("BOOKMARK", table({pod_row("", "42")}, ""))})},
       {1s},
       listed_ab,
       "resourceVersion=42&"},
      {"a line that is not JSON is skipped",
       {list_ab, watch({"{not json", "", change("ADDED", "c", "11")})},
       {1s},
       listed_ab + std::vector<std::string>{"upsert c"},
       "resourceVersion=11&"},
      {"bytes that are not UTF-8 end the watch",
       {list_ab, watch({"{\"type\":\"\xff\xfe\"}", change("ADDED", "c", "11")})},
       {1s},
       listed_ab,
       "resourceVersion=10&"},
      {"a watch object that is not a Table lists again after the back-off, silently",
       {list_ab, watch({event("ADDED", json::object{{"kind", "Pod"}, {"metadata", json::object{{"uid", "c"}}}})})},
       {1s},
       listed_ab,
       "limit=500&includeObject=Metadata"},
      {"406 on a watch after a table was accepted backs off silently",
       {list_ab, refused(406), list_ab},
       {1s},
       listed_ab + listed_ab,
       "watch=true"},
      {"a second Expired without a delivered list waits the back-off",
       {list_ab, watch({event("ERROR", json::parse(status_json(410, "too old")))}), refused(410)},
       {1s},
       listed_ab,
       "limit=500"},
      {"failing lists sleep 1, 2, 4, 8, 16, 30 and 30 s",
       {refused(500), refused(500), refused(500), refused(500), refused(500), refused(500), refused(500)},
       {1s, 2s, 4s, 8s, 16s, 30s, 30s},
       std::vector<std::string>(7, "failed " + shown(500)),
       "limit=500"},
      {"the back-off is back to 1 s after a delivered list and an opened watch",
       {refused(500), refused(500), list_ab, watch({}), refused(500)},
       {1s, 2s, 1s /* short watch */, 1s},
       std::vector<std::string>{"failed " + shown(500), "failed " + shown(500)} + listed_ab +
           std::vector<std::string>{"failed " + shown(500)},
       "limit=500"},
      {"a list delivered but a watch refused does not reset the back-off",
       {refused(500), refused(500), list_ab, refused(403)},
       {1s, 2s, 4s},
       std::vector<std::string>{"failed " + shown(500), "failed " + shown(500)} + listed_ab +
           std::vector<std::string>{"failed " + shown(403)},
       "limit=500"},
      {"a list's first page is handed over while the next one is awaited",
       {page_a},
       {},
       {"start", "upsert a"},
       "continue=next-page&includeObject=Metadata"},
      {"a list in two pages is one list", {page_a, page_b}, {}, listed_ab, "resourceVersion=10&includeObject=Metadata"},
      {"a list failing after its first page keeps that page, shows the failure and lists again after the back-off",
       {page_a, refused(500), page_a, page_b},
       {1s},
       std::vector<std::string>{"start", "upsert a", "failed " + shown(500)} + listed_ab,
       "watch=true"},
      {"an expired continue token lists again at once",
       {page_a, refused(410), page_a, page_b},
       {},
       std::vector<std::string>{"start", "upsert a"} + listed_ab,
       "watch=true"},
      {"a watch expired right after every good list waits the back-off from the second round on",
       {list_ab, watch({event("ERROR", json::parse(status_json(410, "too old")))}), list_ab,
        watch({event("ERROR", json::parse(status_json(410, "too old")))}), list_ab, refused(410), list_ab},
       {1s, 2s},
       listed_ab + listed_ab + listed_ab + listed_ab,
       "watch=true"},
      {"a watch that brought changes before it expired breaks the run of expired rounds",
       {list_ab, watch({event("ERROR", json::parse(status_json(410, "too old")))}), list_ab,
        watch({change("ADDED", "c", "11"), event("ERROR", json::parse(status_json(410, "too old")))}), list_ab,
        watch({event("ERROR", json::parse(status_json(410, "too old")))}), list_ab},
       {},
       listed_ab + listed_ab + std::vector<std::string>{"upsert c"} + listed_ab + listed_ab,
       "watch=true"},
      {"a first list answered 406 moves to the object path without a message",
       {refused(406)},
       {},
       {},
       "GET /api/v1/pods?limit=500 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    ScriptedApi api(c.script);
    // Declared before the loop because the loop keeps a reference to it. The inner block ends the
    // loop, aborting its task and waiting for it, while the clock and the server still exist.
    qm::rt::ManualClock clock;
    {
      // No namespace_path is set, so the table is read as one list and no request for namespaces
      // takes an answer out of the script.
      qm::test::LoopRun loop(qm::table::LoopInputs{api.client(), "/api/v1/pods", "", "Pod", {}}, clock);
      // The number of requests is the sign of progress, so every sleep has to end in a new
      // request. For 4 s the clock moves 3999 ms with no request allowed, then 1 ms more, after
      // which one must come.
      for (auto d : c.sleeps) qm::test::expect_sleep(clock, d, [&] { return api.requests().size(); });
      EXPECT_TRUE(qm::test::eventually([&] { return api.parked(); })) << "the loop waits in its next request";
      // Updates reach the collector through a channel and may arrive after the server has seen the
      // next request, so the test waits for them. It waits for the count only; the comparison
      // below then checks order and content and shows any surplus update that has come by then.
      EXPECT_TRUE(qm::test::eventually([&] { return loop.updates().size() >= c.expected.size(); }, 2s));
      EXPECT_EQ(loop.updates(), c.expected);
      // The loop must be waiting for the server here. A sleeper would mean a back-off beyond those
      // the case lists.
      EXPECT_EQ(clock.sleepers(), 0u);
      auto requests = api.requests();
      ASSERT_FALSE(requests.empty());
      // The last request is the parked one, as the loop waits for its answer. For the 406 case the
      // space that ends the expected text matters: the query stops after limit=500, with no
      // includeObject as in the table requests.
      EXPECT_NE(requests.back().find(c.last_request_has), std::string::npos) << requests.back();
    }
  }
}

}  // namespace
