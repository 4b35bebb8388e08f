// The batching of a live table: what reaches the page for a run of updates and ticks.
#include "streams/row_batcher.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using qm::TableRow;
using qm::streams::RowBatcher;
using qm::streams::RowEvent;
namespace t = qm::table;

// Builds a row whose other fields are fixed, so two rows with the same uid differ just in the
// cells or last restart the caller passes. The name follows from the uid: uid "a" gives name
// "n-a".
TableRow row(std::string uid, std::vector<std::string> cells, std::optional<std::string> last_restart = {}) {
  TableRow r;
  // The name must be built before the next line moves the uid away; in the other order it would be
  // read from a moved-from string.
  r.name = "n-" + uid;
  r.uid = std::move(uid);
  r.namespace_ = "default";
  r.created = "2026-01-01T00:00:00Z";
  r.cells = std::move(cells);
  r.health = qm::Health::ok;
  r.last_restart = std::move(last_restart);
  return r;
}

// An event as a short text: "upsert a=x b=y", "delete a b", "synced a b", "error text"; rows and uids sorted,
// a row shown by its uid and its cells joined by ",".
std::string brief(const RowEvent& event) {
  // Sorting these parts makes the text independent of the order of rows or uids inside one event,
  // so a case that compares it says nothing about that order.
  std::vector<std::string> parts;
  std::string head;
  switch (event.type) {
    case RowEvent::Type::upsert:
      head = "upsert";
      for (const auto& r : event.rows) {
        std::string cells;
        // Cells keep their order, unlike the parts, so a row whose cells swap from "1","2" to
        // "2","1" reads "a=2,1" and the swap shows.
        for (const auto& c : r.cells) cells += (cells.empty() ? "" : ",") + c;
        parts.push_back(r.uid + "=" + cells);
      }
      break;
    case RowEvent::Type::delete_:
      head = "delete";
      parts = event.uids;
      break;
    case RowEvent::Type::synced:
      head = "synced";
      parts = event.uids;
      break;
    // Returns directly, because a message is one text with no parts to sort.
    case RowEvent::Type::error: return "error " + event.message;
  }
  std::sort(parts.begin(), parts.end());
  // Each part brings its own leading space, so an event without uids stays plain "synced" with no
  // trailing blank.
  for (const auto& p : parts) head += " " + p;
  return head;
}

// A step: an update of the loop, or a tick (nullopt).
using Step = std::optional<t::TableUpdate>;
const Step tick = std::nullopt;

// Feeds the steps in order and flattens their events into one list. The order of events is kept,
// but not which step gave them; a case tells that a failure overtook a pending row by "error boom"
// standing before "upsert a=1". The batcher is passed by reference, so a second call goes on from
// the state the first one left.
std::vector<std::string> run_steps(RowBatcher& batcher, const std::vector<Step>& steps) {
  std::vector<std::string> out;
  for (const auto& step : steps) {
    auto events = step ? batcher.on_update(*step) : batcher.on_tick();
    for (const auto& e : events) out.push_back(brief(e));
  }
  return out;
}

TEST(RowBatcher, WhatReachesThePage) {
  // Cells "0" to "9" for one uid with a single tick behind them: nine of the rows are replaced
  // while pending, and just "upsert a=9" is expected.
  std::vector<Step> ten_changes;
  for (int i = 0; i < 10; ++i) ten_changes.push_back(t::Upsert{row("a", {std::to_string(i)})});
  ten_changes.push_back(tick);

  struct Case {
    const char* description;
    std::vector<Step> before;  // run first; what it sends is not looked at
    std::vector<Step> steps;
    std::vector<std::string> expected;
  };
  // ListDone flushes by itself, so cases that end in it need no tick. Rows lost in a relist get no
  // delete event; the page learns of them from the uids in "synced". In the paged relist, a, b and
  // c were sent before; a comes again unchanged and its tick gives nothing, d gives "upsert d=1",
  // and "synced a d" is what removes b and c.
  const Case cases[] = {
      {"the first tick with nothing pending sends nothing", {}, {tick}, {}},
      {"ten changes of one object in one tick reach the page as the newest row", {}, ten_changes, {"upsert a=9"}},
      {"a change then a delete in one tick yields only the delete",
       {t::Upsert{row("a", {"1"})}, tick},
       {t::Upsert{row("a", {"2"})}, t::Delete{"a"}, tick},
       {"delete a"}},
      {"a delete of a row never sent still goes out", {}, {t::Delete{"x"}, tick}, {"delete x"}},
      {"a delete then a row equal to the one sent yields nothing",
       {t::Upsert{row("a", {"1"})}, tick},
       {t::Delete{"a"}, t::Upsert{row("a", {"1"})}, tick},
       {}},
      {"a change back to the sent row within one tick yields nothing",
       {t::Upsert{row("a", {"1"})}, tick},
       {t::Upsert{row("a", {"2"})}, t::Upsert{row("a", {"1"})}, tick},
       {}},
      {"a row differing only in lastRestart is not sent",
       {t::Upsert{row("a", {"1"}, "2026-01-01T00:00:00Z")}, tick},
       {t::Upsert{row("a", {"1"}, "2026-02-02T00:00:00Z")}, tick},
       {}},
      {"cells in another order are sent",
       {t::Upsert{row("a", {"1", "2"})}, tick},
       {t::Upsert{row("a", {"2", "1"})}, tick},
       {"upsert a=2,1"}},
      {"upserts come before deletes in one flush",
       {t::Upsert{row("b", {"1"})}, tick},
       {t::Delete{"b"}, t::Upsert{row("a", {"1"})}, tick},
       {"upsert a=1", "delete b"}},
      {"a failure goes out at once and pending rows wait for the tick",
       {},
       {t::Upsert{row("a", {"1"})}, t::Failed{"boom"}, tick},
       {"error boom", "upsert a=1"}},
      {"an empty list sends synced with no uids", {}, {t::ListStart{}, t::ListDone{}}, {"synced"}},
      {"a list flushes what is pending, then synced",
       {},
       {t::Delete{"z"}, t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, t::ListDone{}},
       {"upsert a=1 b=1", "delete z", "synced a b"}},
      {"a relist drops vanished rows and does not resend unchanged ones",
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, t::ListDone{}},
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::ListDone{}, t::Upsert{row("b", {"1"})}, tick},
       {"synced a", "upsert b=1"}},
      {"a row pending from before a list that lacks it is dropped, and shown when it comes back unchanged",
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::ListDone{}},
       {t::Upsert{row("a", {"2"})}, t::ListStart{}, t::ListDone{}, t::Upsert{row("a", {"2"})}, tick},
       {"synced", "upsert a=2"}},
      {"a row changed back and forth is sent each time",
       {},
       {t::Upsert{row("a", {"1"})}, tick, t::Upsert{row("a", {"2"})}, tick, t::Upsert{row("a", {"1"})}, tick,
        t::Upsert{row("a", {"2"})}, tick},
       {"upsert a=1", "upsert a=2", "upsert a=1", "upsert a=2"}},
      // Lists in pages: each page's rows are sent at the next tick, before the list is complete.
      {"the pages of a list reach the page as they come, synced at the end",
       {},
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, tick, t::Upsert{row("c", {"1"})}, tick,
        t::ListDone{}},
       {"upsert a=1 b=1", "upsert c=1", "synced a b c"}},
      {"a relist in pages that loses rows drops them only when it is complete",
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, t::Upsert{row("c", {"1"})},
        t::ListDone{}},
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, tick, t::Upsert{row("d", {"1"})}, tick, t::ListDone{}},
       {"upsert d=1", "synced a d"}},
      {"a list failing after its first page leaves that page shown; the next list completes it",
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, t::ListDone{}},
       {t::ListStart{}, t::Upsert{row("a", {"2"})}, t::Upsert{row("c", {"1"})}, tick, t::Failed{"boom"}, tick,
        t::ListStart{}, t::Upsert{row("a", {"2"})}, t::Upsert{row("c", {"1"})}, tick, t::Upsert{row("e", {"1"})},
        t::ListDone{}},
       {"upsert a=2 c=1", "error boom", "upsert e=1", "synced a c e"}},
      {"a row listed on two pages is shown once",
       {},
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, tick, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, tick,
        t::ListDone{}},
       {"upsert a=1", "upsert b=1", "synced a b"}},
      {"a row listed on two pages, changed in between, shows its newer form",
       {},
       {t::ListStart{}, t::Upsert{row("a", {"1"})}, tick, t::Upsert{row("a", {"2"})}, tick, t::ListDone{}},
       {"upsert a=1", "upsert a=2", "synced a"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // A fresh batcher for each case: many cases send uid "a" with cell "1", and a copy remembered
    // from an earlier case would suppress the upsert expected here.
    RowBatcher batcher;
    // The preparing steps, where there are any, end in a tick or a ListDone, so no row is still
    // pending when the compared steps begin.
    run_steps(batcher, c.before);
    // The whole list is compared, so an extra, missing or reordered event fails the case too.
    EXPECT_EQ(run_steps(batcher, c.steps), c.expected);
  }
}

// Looks at what the batcher remembers, which its events don't show directly. If the copy of a
// vanished row stayed, the row coming back unchanged would equal it and not be sent, though
// "synced" had already taken it off the page.
TEST(RowBatcher, RelistForgetsTheSentCopiesOfVanishedRows) {
  RowBatcher batcher;
  run_steps(batcher, {t::ListStart{}, t::Upsert{row("a", {"1"})}, t::Upsert{row("b", {"1"})}, t::ListDone{}});
  // This list names b alone. Its row is unchanged and so not sent again, but its copy must survive
  // the relist while that of a goes.
  run_steps(batcher, {t::ListStart{}, t::Upsert{row("b", {"1"})}, t::ListDone{}});
  EXPECT_FALSE(batcher.has_sent("a"));
  EXPECT_TRUE(batcher.has_sent("b"));
  // The count also rules out leftovers under uids not asked for above.
  EXPECT_EQ(batcher.sent_count(), 1u);
}

TEST(RowBatcher, KeepsTheRowsInErrorForTheClustersIssueList) {
  // A row in error with its status text in the second cell, where the check below reads it. Rows
  // made by plain row() have health ok, so they are the recovered or running ones.
  auto failing = [](std::string uid, std::string status) {
    TableRow r = row(std::move(uid), {"0/1", std::move(status)});
    r.health = qm::Health::error;
    return r;
  };
  // b is healthy, so a and c alone are expected from this list. It ends in ListDone, so as a
  // preparation it leaves the table fresh.
  const std::vector<Step> listed_a_and_c = {t::ListStart{}, t::Upsert{failing("a", "Error")},
                                            t::Upsert{row("b", {"1/1", "Running"})},
                                            t::Upsert{failing("c", "CrashLoopBackOff")}, t::ListDone{}};
  using Rows = std::optional<std::vector<std::string>>;  // "uid=status" in list order; none while not fresh
  // No value and an empty list are different answers here: the first means the table is not fresh,
  // the second would mean it is fresh with nothing in error.
  struct Case {
    const char* description;
    std::vector<Step> before;
    std::vector<Step> steps;
    Rows expected;
  };
  // The first case stops before ListDone, so even the row already received does not count. After a
  // failure the next list replaces the earlier rows: it names a alone, and c is gone from the
  // result.
  const Case cases[] = {
      {"nothing listed yet", {}, {t::ListStart{}, t::Upsert{failing("a", "Error")}}, std::nullopt},
      {"a delivered list: its rows in error", {}, listed_a_and_c, Rows({"a=Error", "c=CrashLoopBackOff"})},
      {"a row that recovers leaves, one that fails joins, the newest state counts",
       listed_a_and_c,
       {t::Upsert{row("a", {"1/1", "Running"})}, t::Upsert{failing("b", "OOMKilled")}, t::Upsert{failing("c", "Error")},
        tick},
       Rows({"b=OOMKilled", "c=Error"})},
      {"a deleted row leaves", listed_a_and_c, {t::Delete{"a"}, tick}, Rows({"c=CrashLoopBackOff"})},
      {"a relist drops the rows it no longer lists",
       listed_a_and_c,
       {t::ListStart{}, t::Upsert{failing("c", "CrashLoopBackOff")}, t::ListDone{}},
       Rows({"c=CrashLoopBackOff"})},
      {"a failure leaves the table stale", listed_a_and_c, {t::Failed{"gone"}}, std::nullopt},
      {"until the next list is delivered",
       listed_a_and_c,
       {t::Failed{"gone"}, t::ListStart{}, t::Upsert{failing("a", "Error")}, t::ListDone{}},
       Rows({"a=Error"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Shared with the batcher, which fills it while the steps run; the test keeps its own pointer
    // to read the result afterwards.
    auto rows_in_error = std::make_shared<qm::streams::RowsInError>("ctx", *qm::kube::build_client({}));
    RowBatcher batcher(rows_in_error);
    run_steps(batcher, c.before);
    run_steps(batcher, c.steps);
    Rows rows;
    if (auto fresh = rows_in_error->fresh_rows()) {
      // Creates the empty list before any row is added, so a fresh table with no errors would not
      // be mistaken for a stale one.
      rows.emplace();
      // The rows are not sorted, so their order is checked as well. The rows of this test have two
      // cells, which at(1) relies on.
      for (const auto& r : *fresh) rows->push_back(r.uid + "=" + r.cells.at(1));
    }
    EXPECT_EQ(rows, c.expected);
  }
}

TEST(RowDigester, EqualExactlyWhenTheShownFieldsAre) {
  // The values are picked so that bytes can move between neighbouring fields without changing the
  // joined text.
  const TableRow base = row("u", {"ab", "c"}, "2026-01-01T00:00:00Z");
  // Applies a change to a copy of the base row, so a case differs from it just in the fields its
  // lambda touches.
  auto changed = [&](auto change) {
    TableRow r = base;
    change(r);
    return r;
  };
  struct Case {
    const char* description;
    TableRow other;
    bool same;
  };
  const Case cases[] = {
      {"the same row", base, true},
      {"only lastRestart differs", changed([](TableRow& r) { r.last_restart = "2027-01-01T00:00:00Z"; }), true},
      {"no lastRestart", changed([](TableRow& r) { r.last_restart.reset(); }), true},
      {"a cell's bytes move to the next cell", changed([](TableRow& r) {
         // Both forms join to "abc", so a digest over the bare bytes would be equal; the end of
         // each cell has to count.
         r.cells = {"a", "bc"};
       }),
       false},
      {"one cell more, empty", changed([](TableRow& r) { r.cells.push_back(""); }), false},
      {"cells in another order", changed([](TableRow& r) {
         r.cells = {"c", "ab"};
       }),
       false},
      {"name and uid run into each other", changed([](TableRow& r) {
         // The base has uid "u" and name "n-u", this row "un-" and "u": both join to "un-u", so
         // the border between the two fields must count too.
         r.uid = "un-";
         r.name = "u";
       }),
       false},
      {"no namespace rather than an empty one", changed([](TableRow& r) { r.namespace_.reset(); }), false},
      {"an empty namespace", changed([](TableRow& r) { r.namespace_ = ""; }), false},
      {"no creation time", changed([](TableRow& r) { r.created.reset(); }), false},
      {"another health", changed([](TableRow& r) { r.health = qm::Health::warn; }), false},
      {"another uid", changed([](TableRow& r) { r.uid = "v"; }), false},
  };
  // One digester serves all the calls. The first case digests the base row a second time, so state
  // left over from an earlier call would show as a difference.
  qm::streams::RowDigester digest;
  const auto base_digest = digest(base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Checks both directions: a digest that ignores a shown field fails the false cases, one that
    // includes the last restart fails the true ones.
    EXPECT_EQ(digest(c.other) == base_digest, c.same);
  }
}

// Compares exact text, so the order of members and the absence of unused ones are both part of the
// check.
TEST(RowEventJson, MembersInOrder) {
  struct Case {
    const char* description;
    RowEvent event;
    std::string expected;
  };
  // A row without namespace or creation time: these two are written as null, while the last
  // restart, also unset here, does not appear at all.
  TableRow cluster_row = row("u", {"x"});
  cluster_row.namespace_.reset();
  cluster_row.created.reset();
  // The event's members are given by position: type, rows, uids, message. A synced event without
  // uids still writes an empty array, and quotes inside a message come out escaped.
  const Case cases[] = {
      {"upsert", RowEvent{RowEvent::Type::upsert, {cluster_row}, {}, {}},
       R"({"type":"upsert","rows":[{"uid":"u","name":"n-u","namespace":null,"created":null,"cells":["x"],"health":"ok"}]})"},
      {"delete", RowEvent{RowEvent::Type::delete_, {}, {"a", "b"}, {}}, R"({"type":"delete","uids":["a","b"]})"},
      {"synced with none", RowEvent{RowEvent::Type::synced, {}, {}, {}}, R"({"type":"synced","uids":[]})"},
      {"error", RowEvent{RowEvent::Type::error, {}, {}, "no \"way\""}, R"({"type":"error","message":"no \"way\""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::streams::row_event_json(c.event), c.expected);
  }
}

}  // namespace
