/*
 * Pins down the JSON text this program writes and accepts: the exact bytes of compact output,
 * sorting by key, and the wording and position of parse errors. Most tests run a table of inputs
 * through json_parse or json_compact, and parsed results are usually written out again so that
 * they compare as text. Parse options add the refusal of a repeated top-level member, a record of
 * names repeated one level below, a depth limit, and memory from an arena. The arena test parses
 * pages both ways and expects equal values.
 */
#include "codec/json.hpp"
#include "codec/json_arena.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <cmath>
#include <limits>
#include <string>

#include "support/app_error_matchers.hpp"

namespace {

namespace json = boost::json;

TEST(JsonWriter, Values) {
  struct Case {
    const char* description;
    json::value value;
    std::string expected;
  };
  const Case cases[] = {
      {"compact object in its own order", json::object{{"b", 1}, {"a", json::array{true, nullptr, "x"}}},
       R"({"b":1,"a":[true,null,"x"]})"},
      {"empty containers", json::object{{"o", json::object{}}, {"a", json::array{}}}, R"({"o":{},"a":[]})"},
      {"int64 extremes are exact",
       json::array{std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()},
       "[-9223372036854775808,9223372036854775807]"},
      {"uint64 maximum is exact", json::value(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615"},
      {"a whole double is never 1E0", json::value(1.0), "1"},
      {"a whole double keeps its digits", json::value(1000.0), "1000"},
      {"shortest round trip", json::value(0.1), "0.1"},
      {"shortest round trip of a long fraction", json::value(1.0 / 3.0), "0.3333333333333333"},
      {"large exponent without plus sign", json::value(1e21), "1e21"},
      {"small exponent without leading zero", json::value(1e-7), "1e-7"},
      {"negative zero", json::value(-0.0), "-0"},
      {"largest double", json::value(std::numeric_limits<double>::max()), "1.7976931348623157e308"},
      {"smallest subnormal", json::value(std::numeric_limits<double>::denorm_min()), "5e-324"},
      {"infinity is null", json::value(std::numeric_limits<double>::infinity()), "null"},
      {"negative infinity is null", json::value(-std::numeric_limits<double>::infinity()), "null"},
      {"NaN is null", json::array{std::nan(""), 1}, "[null,1]"},
      {"escapes", json::value("q\" b\\ \b\f\n\r\t \x01\x1f"), R"("q\" b\\ \b\f\n\r\t \u0001\u001f")"},
      {"non-ASCII and slash as they are", json::value("héllo/✓"), "\"héllo/✓\""},
      {"keys are escaped too", json::object{{"a\"b", 1}}, R"({"a\"b":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::json_compact(c.value), c.expected);
  }
}

TEST(JsonWriter, DoublesReadBackExactly) {
  const double samples[] = {0.1, 2.5e-300, 123456789.125, 9007199254740993.0, 1e22, 6.02214076e23, -4.9e-324};
  for (double d : samples) {
    SCOPED_TRACE(d);
    auto back = qm::json_parse(qm::json_compact(json::value(d)));
    ASSERT_TRUE(back.has_value());
    // A whole double may be written without a fraction, as 1000.0 is, and then reads back as an
    // integer. to_number accepts either kind, where as_double would throw on an integer.
    EXPECT_EQ(back->to_number<double>(), d);
  }
}

TEST(JsonWriter, AppendsToExistingText) {
  std::string out = "data: ";
  qm::json_append(out, json::array{1, 2});
  EXPECT_EQ(out, "data: [1,2]");
}

TEST(JsonSort, SortsEveryLevelByBytes) {
  // Byte order puts "B" (0x42) before "a" (0x61), and "é" last because its UTF-8 form starts with
  // 0xC3. The object inside the array "z" is sorted too.
  json::value value = json::parse(R"({"b":1,"a":{"z":[{"y":1,"x":2}],"C":3,"é":4,"c":5},"B":null})");
  EXPECT_EQ(qm::json_compact(qm::json_sorted(value)),
            R"({"B":null,"a":{"C":3,"c":5,"z":[{"x":2,"y":1}],"é":4},"b":1})");
}

TEST(JsonParse, ReadsValues) {
  auto result = qm::json_parse(R"( {"a": [1, -2, 18446744073709551615, 1.5, "x"], "b": null} )");
  ASSERT_TRUE(result.has_value());
  EXPECT_EQ(qm::json_compact(*result), R"({"a":[1,-2,18446744073709551615,1.5,"x"],"b":null})");
  // The value is beyond the int64 range, so it must be kept as uint64 and not rounded to a double.
  EXPECT_TRUE(result->at("a").at(2).is_uint64());
}

TEST(JsonParse, Errors) {
  qm::JsonParseOptions no_duplicates;
  no_duplicates.reject_duplicate_top_level_members = true;
  struct Case {
    const char* description;
    // Columns count from 1 and start again on each line. A syntax error points at the offending
    // byte or at the start of a bad word: in `  "a": tru` the `t` is column 8. Input that ends
    // early reports how much of the line was read, so the nine characters of `{"a": [1,` give
    // column 9 and an empty text gives column 0. A repeated member is reported at the closing
    // quote of its second name.
    std::string text;
    qm::JsonParseOptions options;
    std::string expected;
  };
  const Case cases[] = {
      {"empty text", "", {}, "unexpected end of JSON at line 1 column 0"},
      {"cut off", "{\"a\": [1,", {}, "unexpected end of JSON at line 1 column 9"},
      {"syntax error on a later line", "{\n  \"a\": tru\n}", {}, "syntax error at line 2 column 8"},
      {"trailing characters", "{} x", {}, "trailing characters at line 1 column 4"},
      {"a second value", "1 2", {}, "trailing characters at line 1 column 3"},
      {"invalid UTF-8 in a string", "\"a\xff\"", {}, "syntax error at line 1 column 3"},
      {"too deep",
       std::string(513, '[') + std::string(513, ']'),
       {},
       "nesting deeper than 512 levels at line 1 column 513"},
      {"a member named twice", "{\"a\": 1,\n \"a\": 2}", no_duplicates, "duplicate member `a` at line 2 column 4"},
      {"a duplicate with a syntax error before it reports the syntax error", "{\"a\" 1, \"a\": 2}", no_duplicates,
       "syntax error at line 1 column 6"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_APP_ERROR(qm::json_parse(c.text, c.options), c.expected);
  }
}

TEST(JsonParse, DuplicatesAreAllowedUnlessRejected) {
  qm::JsonParseOptions no_duplicates;
  no_duplicates.reject_duplicate_top_level_members = true;
  // Without the option a repeated name is no error and the later value replaces the earlier.
  auto last_wins = qm::json_parse(R"({"a":1,"a":2})");
  ASSERT_TRUE(last_wins.has_value());
  EXPECT_EQ(qm::json_compact(*last_wins), R"({"a":2})");
  // The same key in sibling objects and in a parent and child is no duplicate.
  auto siblings = qm::json_parse(R"({"a":{"a":1},"b":[{"k":1},{"k":2}]})", no_duplicates);
  EXPECT_TRUE(siblings.has_value());
  // Only the top-level object is checked: below it, and in a top-level array, the last one wins.
  const struct {
    const char* description;
    const char* text;
    const char* read;
  } below_the_top[] = {
      {"in a nested object", R"({"x":{"k":1,"k":2}})", R"({"x":{"k":2}})"},
      {"deep in a nested array", R"({"x":[{"k":[{"k":1,"k":3}]}]})", R"({"x":[{"k":[{"k":3}]}]})"},
      {"in an object of a top-level array", R"([{"k":1,"k":2}])", R"([{"k":2}])"},
      {"after a nested object closed", R"({"x":{"k":1},"k":2,"y":{"k":1,"k":2}})",
       R"({"x":{"k":1},"k":2,"y":{"k":2}})"},
  };
  for (const auto& c : below_the_top) {
    SCOPED_TRACE(c.description);
    auto read = qm::json_parse(c.text, no_duplicates);
    ASSERT_TRUE(read.has_value()) << qm::display_app_error(read.error());
    EXPECT_EQ(qm::json_compact(*read), c.read);
  }
  // The repeated "x" is found although a nested object closed in between; its second closing quote
  // is character 16.
  EXPECT_APP_ERROR(qm::json_parse(R"({"x":{"k":1},"x":2})", no_duplicates), "duplicate member `x` at line 1 column 16");
}

TEST(JsonParse, NamesRepeatedInsideTheTopLevelMembersAreNoted) {
  const struct {
    const char* description;
    const char* text;
    // Pairs a top-level member with the names repeated directly in its object, one entry for each
    // occurrence after the first: three times "kind" gives "kind" twice. Names stand in the order
    // their repeats were met, so x, y, y, x gives y before x. Members without repeats are left
    // out.
    qm::RepeatedMembers noted;
  } cases[] = {
      {"a name repeated in a member's object",
       R"({"kind":{"group":"","kind":"a","kind":"b","kind":"c"}})",
       {{"kind", {"kind", "kind"}}}},
      {"several members, several names, in the order found",
       R"({"a":{"x":1,"y":1,"y":2,"x":2},"b":{"z":1},"c":{"z":1,"z":2}})",
       {{"a", {"y", "x"}}, {"c", {"z"}}}},
      {"the same name in sibling objects or at other depths is no repeat",
       R"({"a":{"k":1},"b":{"k":1},"k":1,"c":{"k":{"k":1}}})",
       {}},
      {"deeper than a member's object is not looked at", R"({"a":{"b":{"k":1,"k":2},"c":[{"k":1,"k":2}]}})", {}},
      {"a member named twice counts with its last value", R"({"a":{"k":1,"k":2},"a":{"k":1}})", {}},
      {"... also when that value repeats a name", R"({"a":{"k":1},"a":{"j":1,"j":2}})", {{"a", {"j"}}}},
      {"a top-level array has no members", R"([{"k":1,"k":2}])", {}},
      {"a member that is an array", R"({"a":[1,1]})", {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Starts empty for each row, so a row that expects no repeats is not judged by what an earlier
    // one noted.
    qm::RepeatedMembers noted;
    auto read = qm::json_parse(c.text, {.repeated_in_members = &noted});
    ASSERT_TRUE(read.has_value()) << qm::display_app_error(read.error());
    EXPECT_EQ(noted, c.noted);
  }
  // Together with the refusal of a repeated top-level member.
  qm::RepeatedMembers noted;
  // The two checks work at different levels: the repeated "k" lies inside "a" and is only noted,
  // while a second "a" would fail the parse.
  auto both = qm::json_parse(R"({"a":{"k":1,"k":2},"b":1})",
                             {.reject_duplicate_top_level_members = true, .repeated_in_members = &noted});
  ASSERT_TRUE(both.has_value());
  EXPECT_EQ(noted, (qm::RepeatedMembers{{"a", {"k"}}}));
  EXPECT_APP_ERROR(qm::json_parse(R"({"a":{"k":1},"a":2})",
                                  {.reject_duplicate_top_level_members = true, .repeated_in_members = &noted}),
                   "duplicate member `a` at line 1 column 16");
}

TEST(JsonParse, DeepInputFailsWithoutCrashing) {
  // A megabyte of opening brackets: the parser never recurses, so this is an error, not a crash.
  const std::string deep(1 << 20, '[');
  // Parsing stops at the first bracket over the limit, so a million brackets report the same
  // column as 513 do.
  EXPECT_APP_ERROR(qm::json_parse(deep), "nesting deeper than 512 levels at line 1 column 513");
  qm::JsonParseOptions shallow;
  shallow.max_depth = 2;
  EXPECT_APP_ERROR(qm::json_parse("[[[]]]", shallow), "nesting deeper than 2 levels at line 1 column 3");
  // The limit itself is still allowed: 512 levels pass and 513 fail.
  auto at_limit = qm::json_parse(std::string(512, '[') + std::string(512, ']'));
  EXPECT_TRUE(at_limit.has_value());
}

}  // namespace

namespace {

// A page of `rows` objects with a few members each; long texts so that strings take room of their own.
std::string page_text(int rows) {
  // Built by hand so that the text does not depend on the writer. Zero rows give an empty "rows"
  // array, and the row number appears in two texts, so a misplaced row shows up in the comparison.
  std::string text = R"({"kind":"Table","rows":[)";
  for (int i = 0; i < rows; ++i) {
    if (i > 0) text += ',';
    text += R"({"cells":["pod-)" + std::to_string(i) +
            R"(-with-a-long-enough-name",1,true,null],"object":{"metadata":)"
            R"({"name":"pod-)" +
            std::to_string(i) + R"(","labels":{"app":"web","tier":"front-end-of-the-shop"}}}})";
  }
  return text + "]}";
}

TEST(JsonArena, PagesOfEverySizeParseAsWithTheHeap) {
  // Pages one after another through one arena, each checked before the next is parsed: a small one, then pages
  // whose values overflow the block kept from the one before.
  qm::JsonArena arena;
  for (int rows : {1, 2000, 10, 20000, 0}) {
    SCOPED_TRACE(rows);
    const auto text = page_text(rows);
    // The value built in the arena is destroyed at the end of each pass, before for_text is called
    // for the next page.
    auto in_arena = qm::json_parse(text, {.storage = arena.for_text(text.size())});
    auto on_heap = qm::json_parse(text);
    ASSERT_TRUE(in_arena.has_value());
    ASSERT_TRUE(on_heap.has_value());
    EXPECT_EQ(*in_arena, *on_heap);
    // Checked apart from the comparison, which would also hold if both parses lost the same rows.
    EXPECT_EQ(in_arena->at("rows").as_array().size(), static_cast<std::size_t>(rows));
  }
}

}  // namespace
