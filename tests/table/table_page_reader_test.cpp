// A Table answer read as it arrives, keeping only what rows are built from: whatever the pieces it comes in, it
// reads as the whole answer does (the rows, the list's version, continue token and remaining count, the column
// checks), fails where the whole answer is not JSON with its text, lets go of everything else, and names the next
// page as soon as the list's metadata is in.
#include "table/table_page_reader.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <fstream>
#include <sstream>

#include "codec/json.hpp"
#include "error/app_error.hpp"
#include "kube/errors.hpp"
#include "rows/table_row.hpp"
#include "table/table_requests.hpp"

namespace {

namespace json = boost::json;
using qm::table::TablePageReader;

// Checks the piecewise reader against the parser that takes a whole answer at once. The same body
// goes through both; what a list would use of each result is written out as text and the texts are
// compared, because the trees differ by design: the reader drops members. Bodies come from
// recorded answers and from hand-written ones with odd shapes. Further tests check what is
// dropped, that broken bodies give the same error text, and when the continue token is known
// before the answer ends. The reader takes write calls in order and then one finish; the early
// token is asked for between writes.
std::string fixture(const std::string& name) {
  std::ifstream file(std::string(QM_FIXTURES_DIR) + "/realapi/" + name);
  std::stringstream text;
  text << file.rdbuf();
  EXPECT_FALSE(text.str().empty()) << name;
  return text.str();
}

// The answer fed in pieces of `piece` bytes (all at once when 0).
qm::Result<json::value> read_in_pieces(std::string_view body, std::size_t piece) {
  TablePageReader reader;
  // One more than the size keeps the step above zero even for an empty body; a step of zero would
  // never end the loop.
  if (piece == 0) piece = body.size() + 1;
  for (std::size_t at = 0; at < body.size(); at += piece) {
    // The first failing write ends the reading, so an error can come from here or, for a body that
    // is merely cut short, from finish.
    if (auto read = reader.write(body.substr(at, piece)); !read) return read.error();
  }
  // An empty body gets here without a single write, so finish alone has to report it.
  return reader.finish();
}

// Everything a list reads of one answer, written out so that two readings compare as texts.
std::string what_a_list_reads(const json::value& answer, std::string_view group, std::string_view kind) {
  std::string out;
  // Passing an error code makes find_pointer return null where a path does not exist or leads
  // through a value of another type, instead of throwing.
  boost::system::error_code ec;
  auto text_or_none = [&](std::string_view pointer) {
    const auto* found = answer.find_pointer(pointer, ec);
    // A member of another type reads the same as a missing one, as a list can use neither.
    return found && found->is_string() ? std::string(found->get_string()) : std::string("(none)");
  };
  out += "kind " + text_or_none("/kind") + "\n";
  out += "version " + text_or_none("/metadata/resourceVersion") + "\n";
  out += "continue " + text_or_none("/metadata/continue") + "\n";
  out += "remaining " + std::to_string(qm::table::remaining_item_count_of(answer).value_or(-1)) + "\n";
  // get_object requires an object, so other answers have to leave here. The lines above are
  // already written and still take part in the comparison.
  if (!answer.is_object()) return out + "not an object\n";
  qm::table::ColumnIndexSlot slot;
  const auto* definitions = answer.get_object().if_contains("columnDefinitions");
  // Missing definitions are passed on as a JSON null, which fails the column check like any other
  // value that is not an array.
  if (!qm::table::fill_column_index(slot, group, kind, definitions ? *definitions : json::value())) {
    return out + "no columns\n";
  }
  for (const auto& row : qm::table::rows_of_table(answer.get_object(), group, kind, *slot)) {
    qm::TableRow without_restart = row;
    without_restart.last_restart.reset();  // taken from the clock at each build
    qm::append_row_json(out, without_restart);
    // The time itself would differ between two readings of the same row, so only whether there is
    // one is compared.
    out += row.last_restart ? " restarted\n" : "\n";
  }
  return out;
}

// Group and kind choose which server columns the body's definitions are checked against, so they
// have to fit the body.
struct Answer {
  const char* description;
  std::string group;
  std::string kind;
  std::string body;
};

std::vector<Answer> answers() {
  // Seven columns in the order of the hand-written cells. Without usable definitions
  // what_a_list_reads stops at "no columns", and two readings would agree without a single row
  // having been compared.
  const std::string columns =
      R"("columnDefinitions":[{"name":"Name"},{"name":"Ready"},{"name":"Status"},{"name":"Restarts"},)"
      R"({"name":"Age"},{"name":"IP"},{"name":"Node"}])";
  // The odd shapes matter because the reader decides member by member what to keep: a repeated
  // member must replace what was kept before, even inside a row's metadata, and a value of an
  // unexpected type must read as it does in the whole answer. Among the cells, 1e400 lies beyond
  // the range of a double.
  return {
      {"a first page of pods", "", "Pod", fixture("v1.28/pagination/pods-table-page1.json")},
      {"the last page of pods", "", "Pod", fixture("v1.28/pagination/pods-table-lastpage.json")},
      {"every pod of a cluster", "", "Pod", fixture("v1.36/tables/pods.json")},
      {"nodes", "", "Node", fixture("v1.28/tables/nodes.json")},
      {"deployments", "apps", "Deployment", fixture("v1.28/tables/deployments.json")},
      {"services", "", "Service", fixture("v1.36/tables/services.json")},
      {"members named twice: the last one counts", "", "Pod",
       R"({"kind":"List","metadata":{"continue":"a"},"rows":[],"kind":"Table","metadata":{"resourceVersion":"9"},)" +
           columns +
           R"json(,"rows":[{"cells":["x"],"cells":["p","1/1","Running","3 (5m ago)","1d","10.0.0.1","n1"],)json"
           R"("object":{"metadata":{"name":"a","name":"b","uid":"u1","uid":"u2"}}}]})"},
      {"rows, objects and metadata of other types", "", "Pod",
       R"({"kind":"Table","metadata":{"continue":""},)" + columns +
           R"(,"rows":[7,"row",null,[1,2],{"cells":"no"},{"cells":[null,5,true,{"a":[1]},1.5e3,0.1,1e400]},)"
           R"({"object":[{"metadata":{"name":"in an array"}}]},{"object":"text"},{"object":{"metadata":"text"}},)"
           R"({"object":{"metadata":["name"]}},{"object":{"metadata":{}}},)"
           R"({"object":{"metadata":{"labels":{"a":"b"},"name":"no uid","namespace":"ns"}}},)"
           R"({"object":{"metadata":{"uid":"d","deletionTimestamp":null}}},)"
           R"({"object":{"metadata":{"uid":"e","deletionTimestamp":"2024-01-01T00:00:00Z"}}}]})"},
      {"rows that are not an array", "", "Pod", R"({"kind":"Table",)" + columns + R"(,"rows":{"cells":[]}})"},
      {"list metadata of other types", "", "Pod",
       R"({"kind":"Table","metadata":["continue"],)" + columns + R"(,"rows":[]})"},
      {"a continue token and counts of other types", "", "Pod",
       R"({"kind":"Table","metadata":{"continue":7,"remainingItemCount":"9","resourceVersion":{}},)" + columns + "}"},
      {"escapes and texts beyond ASCII", "", "Pod",
       R"({"kind":"Table","metadata":{"continue":"t\u00f6k\/en"},)" + columns +
           R"(,"rows":[{"cells":["p\"q\\r","0/1","Crash\u004coop","0","1d","","n\u00e9\ud83d\ude00"],)"
           R"("object":{"metadata":{"name":"p\"q","uid":"\u0075id","managedFields":[{"a":"\u00e9"}]}}}]})"},
      {"the kind after the rows", "", "Pod",
       R"({"metadata":{"continue":"x"},)" + columns + R"(,"rows":[{"cells":["a"]}],"kind":"Table"})"},
      {"an answer that is not a Table", "", "Pod", R"({"kind":"Status","metadata":{},"rows":[]})"},
      {"an answer that is not an object", "", "Pod", R"([{"kind":"Table"}])"},
      {"a text", "", "Pod", R"("Table")"},
  };
}

TEST(TablePageReader, ReadsAsTheWholeAnswerWhateverThePiecesItComesIn) {
  for (const auto& answer : answers()) {
    SCOPED_TRACE(answer.description);
    auto whole = qm::json_parse(answer.body);
    // The whole-answer parser sets the expectation, so a body it cannot read would leave nothing
    // to compare with.
    ASSERT_TRUE(whole.has_value());
    const auto expected = what_a_list_reads(*whole, answer.group, answer.kind);
    // 0 feeds the body at once. Single bytes cut inside every token, escape and multi-byte
    // character; 7 puts the cuts at shifting places; 4096 leaves many rows whole within one piece.
    for (std::size_t piece : {0, 1, 7, 4096}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      auto kept = read_in_pieces(answer.body, piece);
      ASSERT_TRUE(kept.has_value()) << qm::display_app_error(kept.error());
      EXPECT_EQ(what_a_list_reads(*kept, answer.group, answer.kind), expected);
    }
  }
}

TEST(TablePageReader, KeepsOnlyWhatRowsAreBuiltFrom) {
  const std::string body = fixture("v1.36/tables/pods.json");
  auto kept = read_in_pieces(body, 1000);
  ASSERT_TRUE(kept.has_value());
  const std::string text = qm::json_compact(*kept);
  EXPECT_EQ(text.find("managedFields"), std::string::npos);
  EXPECT_EQ(text.find("ownerReferences"), std::string::npos);
  // The quotes keep the search from matching the bare word inside some longer text.
  EXPECT_EQ(text.find("\"labels\""), std::string::npos);
  EXPECT_EQ(text.find("\"apiVersion\""), std::string::npos);
  // Cells and the five metadata members of each row, the column definitions and the list metadata: a small part.
  EXPECT_LT(text.size() * 3, body.size());
  const auto& row = kept->at("rows").as_array().at(0).as_object();
  // These two are cells and object: whatever else the server sends in a row is dropped.
  EXPECT_EQ(row.size(), 2u);
  // A row may have fewer than the five members, since a pod that is not being deleted has no
  // deletionTimestamp, so the names are checked and not their number.
  for (const auto& member : row.at("object").at("metadata").as_object()) {
    SCOPED_TRACE(std::string(member.key()));
    EXPECT_TRUE(member.key() == "name" || member.key() == "namespace" || member.key() == "uid" ||
                member.key() == "creationTimestamp" || member.key() == "deletionTimestamp");
  }
}

TEST(TablePageReader, FailsWhereTheWholeAnswerFailsWithTheSameText) {
  const std::string good = fixture("v1.28/pagination/pods-table-page1.json");
  struct Case {
    const char* description;
    std::string body;
  };
  // A skipped member is still checked as JSON: the bad byte and the 600 open brackets sit in
  // members the reader does not keep, and must fail all the same. The cut bodies are correct as
  // far as they go, so only their end shows the fault.
  const Case cases[] = {
      {"cut short", good.substr(0, good.size() / 2)},
      {"cut on its second line", R"({"kind":"Table",)"
                                 "\n"
                                 R"("rows":[{"cells":["a")"},
      {"a bad token after lines", "{\n\"kind\":\n\"Table\",\n\"rows\": [tru]}"},
      {"trailing characters", good + "x"},
      {"two documents", R"({"kind":"Table"} {"kind":"Table"})"},
      {"bytes that are not UTF-8 in a skipped member", R"({"kind":"Table","apiVersion":"v)"
                                                       "\xff"
                                                       R"("})"},
      {"nesting beyond the bound in a skipped member", R"({"kind":"Table","x":)" + std::string(600, '[')},
      {"empty", ""},
  };
  // A token cut between two pieces is found broken where its second piece shows it: the text but for the position.
  auto without_position = [](std::string text) { return text.substr(0, text.rfind(" at line ")); };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto whole = qm::kube::answer_json(c.body);
    ASSERT_FALSE(whole.has_value());
    // Fed at once, the reader must give the very same text, position included.
    auto at_once = read_in_pieces(c.body, 0);
    ASSERT_FALSE(at_once.has_value());
    EXPECT_EQ(qm::display_app_error(at_once.error()), qm::display_app_error(whole.error()));
    // Here the position is cut off on both sides before comparing. A text without " at line "
    // stays whole, because rfind then gives npos and substr takes everything.
    for (std::size_t piece : {1, 5}) {
      SCOPED_TRACE("pieces of " + std::to_string(piece));
      auto kept = read_in_pieces(c.body, piece);
      ASSERT_FALSE(kept.has_value());
      EXPECT_EQ(without_position(qm::display_app_error(kept.error())),
                without_position(qm::display_app_error(whole.error())));
    }
  }
}

TEST(TablePageReader, NamesTheNextPageOnceTheListMetadataIsIn) {
  struct Case {
    const char* description;
    std::string head;  // read before the question is asked
    // Three answers in one type: an empty outer optional means not known yet, an empty inner one
    // means this is the last page, and a string is the token for the next.
    std::optional<std::optional<std::string>> expected;
  };
  // The rows array and the answer itself are left open, so the question is asked in the middle of
  // an answer. The row has a metadata object of its own, which must not be taken for the list's.
  const std::string rows = R"(,"rows":[{"cells":["a"],"object":{"metadata":{"name":"a"}}})";
  // A token counts only once the list metadata is closed and the kind is known to be Table, in
  // whichever order they come. The last two cases follow a repeated member: when the second
  // metadata opens, the token "abc" is withdrawn, and when it closes without one, the page is the
  // last.
  const Case cases[] = {
      {"the list metadata with a token", R"({"kind":"Table","metadata":{"continue":"abc","x":1})" + rows,
       std::optional<std::string>("abc")},
      {"the list metadata of the last page", R"({"kind":"Table","metadata":{"resourceVersion":"5"})" + rows,
       std::optional<std::string>()},
      {"an empty token: the last page", R"({"kind":"Table","metadata":{"continue":""})", std::optional<std::string>()},
      {"the list metadata not yet complete", R"({"kind":"Table","metadata":{"continue":"abc")", std::nullopt},
      {"no kind yet", R"({"metadata":{"continue":"abc"})" + rows, std::nullopt},
      {"a kind that is not Table", R"({"kind":"PodList","metadata":{"continue":"abc"})" + rows, std::nullopt},
      {"the kind after the list metadata", R"({"metadata":{"continue":"abc"},"kind":"Table")",
       std::optional<std::string>("abc")},
      {"a second list metadata under way", R"({"kind":"Table","metadata":{"continue":"abc"},"metadata":{)",
       std::nullopt},
      {"a second list metadata without a token", R"({"kind":"Table","metadata":{"continue":"abc"},"metadata":{})",
       std::optional<std::string>()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    for (std::size_t piece : {std::size_t{1}, c.head.size()}) {
      TablePageReader reader;
      // None of the heads is empty, so the step is at least one. finish is not called, because
      // these heads are not complete JSON and it would fail.
      for (std::size_t at = 0; at < c.head.size(); at += piece) ASSERT_TRUE(reader.write(c.head.substr(at, piece)));
      EXPECT_EQ(reader.early_continue(), c.expected);
    }
  }
}

}  // namespace
