/*
 * Checks the YAML writer and reader against fixed expectations, with no outside program. The
 * writing tests compare the exact output of yaml_write, then pass it to yaml_read_documents and
 * expect the starting value back, so a mistake shared by both sides still shows in the text. The
 * reading tests start from raw YAML and compare compact JSON or the full error message with its
 * position. Most tests run a table of cases, each under a trace with its description. The last
 * ones set the depth and alias limits against hostile input, and one of them measures the peak
 * memory of the whole process.
 */
#include "codec/yaml.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>
#include <sys/resource.h>

#include <cmath>
#include <string>

#include "codec/json.hpp"
#include "codec/text_shapes.hpp"
#include "support/app_error_matchers.hpp"

namespace {

namespace json = boost::json;

// Folds every outcome into one string so that a table needs a single comparison. An error or a
// document count other than one yields a text that is not JSON, such as "documents: 2", so it
// cannot equal an expected value and the failure message shows what happened.
std::string read_one_compact(const std::string& text) {
  auto documents = qm::yaml_read_documents(text);
  if (!documents) return "error: " + qm::display_app_error(documents.error());
  if (documents->size() != 1) return "documents: " + std::to_string(documents->size());
  return qm::json_compact(documents->front());
}

// Each text is written as the value of a key, compared with the expected YAML, and read back.
TEST(YamlText, WrittenAndReadBack) {
  const std::string long_line(200, 'w');
  struct Case {
    const char* description;
    std::string text;
    std::string expected_yaml;
  };
  // The expected quoting follows a pattern. Double quotes go to texts that would resolve to
  // another type, and to those that need escapes. Single quotes go to texts whose blanks or
  // indicators would change the syntax. Line breaks lead to a literal block whose sign records the
  // final breaks: "-" for none, no sign for one, "+" for more. The digit in "|2" states the
  // indentation: " lead" is written with three spaces, and without the digit a reader would take
  // three as the block's indentation and the line "x" at two would fall outside it.
  const Case cases[] = {
      {"an integer text", "12345", "k: \"12345\"\n"},
      {"a boolean text", "true", "k: \"true\"\n"},
      {"a YAML 1.1 boolean", "on", "k: \"on\"\n"},
      {"a single-letter boolean", "y", "k: \"y\"\n"},
      {"capitalised boolean", "Yes", "k: \"Yes\"\n"},
      {"an octal text", "0644", "k: \"0644\"\n"},
      {"a hexadecimal text", "0x1F", "k: \"0x1F\"\n"},
      {"digits with underscores", "1_000", "k: \"1_000\"\n"},
      {"an exponent", "1e3", "k: \"1e3\"\n"},
      {"a fraction", ".5", "k: \".5\"\n"},
      {"a negative number", "-1", "k: \"-1\"\n"},
      {"infinity", ".inf", "k: \".inf\"\n"},
      {"a time of day", "12:30", "k: \"12:30\"\n"},
      {"a date", "2024-01-01", "k: \"2024-01-01\"\n"},
      {"the empty text", "", "k: \"\"\n"},
      {"a tilde", "~", "k: \"~\"\n"},
      {"the word null", "null", "k: \"null\"\n"},
      {"the merge key", "<<", "k: \"<<\"\n"},
      {"a leading blank", " lead", "k: ' lead'\n"},
      {"a trailing blank", "trail ", "k: 'trail '\n"},
      {"colon and space", "a: b", "k: 'a: b'\n"},
      {"space and hash", "x #y", "k: 'x #y'\n"},
      {"a hash without space stays plain", "x#y", "k: x#y\n"},
      {"a leading dash", "-x", "k: '-x'\n"},
      {"a leading asterisk", "*x", "k: '*x'\n"},
      {"a trailing colon", "abc:", "k: 'abc:'\n"},
      {"a document end marker", "...", "k: '...'\n"},
      {"an apostrophe inside", "it's", "k: it's\n"},
      {"quotes around", "'q'", "k: '''q'''\n"},
      {"plain words", "hello world", "k: hello world\n"},
      {"non-ASCII as it is", "héllo ✓ 日本", "k: héllo ✓ 日本\n"},
      {"a 200-character line is not folded", long_line, "k: " + long_line + "\n"},
      {"two lines: literal block, strip", "multi\nline", "k: |-\n  multi\n  line\n"},
      {"one final break: literal block, clip", "ends\n", "k: |\n  ends\n"},
      {"two final breaks: literal block, keep", "two\n\n", "k: |+\n  two\n\n"},
      {"a blank line inside", "a\n\nb", "k: |-\n  a\n\n  b\n"},
      {"a leading blank on the first line needs an indentation indicator", " lead\nx\n", "k: |2\n   lead\n  x\n"},
      {"a leading break needs an indentation indicator", "\nstarts", "k: |2-\n\n  starts\n"},
      {"only a line feed: keep, since clip would drop a break that follows no content", "\n", "k: |2+\n\n"},
      {"a trailing blank before a line break: double-quoted", "l1\nl2 \nl3", "k: \"l1\\nl2 \\nl3\"\n"},
      {"a tab", "a\tb", "k: \"a\\tb\"\n"},
      {"a carriage return", "line\r\nnext", "k: \"line\\r\\nnext\"\n"},
      {"a control character", "bell\x07", "k: \"bell\\a\"\n"},
      {"a byte-order mark", "\xEF\xBB\xBFx", "k: \"\\uFEFFx\"\n"},
      {"a line separator", "a\xE2\x80\xA8z", "k: \"a\\Lz\"\n"},
      {"a double quote and backslash in a double-quoted text", "\"a\\b\"\n ", "k: \"\\\"a\\\\b\\\"\\n \"\n"},
      {"a literal line that looks like a comment or marker", "# not a comment\n---\n",
       "k: |\n  # not a comment\n  ---\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    json::value value = json::object{{"k", json::string(c.text)}};
    auto written = qm::yaml_write(value);
    ASSERT_TRUE(written.has_value());
    // A wrong form is not fatal, so the text is still read back and the failure shows whether only
    // the style changed or the meaning too.
    EXPECT_EQ(*written, c.expected_yaml);
    auto back = qm::yaml_read_documents(*written);
    ASSERT_TRUE(back.has_value()) << qm::display_app_error(back.error());
    ASSERT_EQ(back->size(), 1u);
    // Equality includes the kind of the value, so a text that came back as a number, boolean or
    // null fails here even if it would print alike.
    EXPECT_EQ(back->front(), value);
  }
}

// Each text shape alone, written at every place a value can stand and as a document of its own, reads back as the
// same text.
TEST(YamlText, EveryTextShapeReadsBackFromEveryPlace) {
  // Each shape gets a document of its own, so one that breaks the syntax cannot hide the results
  // of the others, and the trace names it.
  for (const auto& shape : qm::test::text_shapes()) {
    SCOPED_TRACE(shape.description);
    const json::value document = qm::test::texts_in_every_place({shape});
    auto written = qm::yaml_write(document);
    ASSERT_TRUE(written.has_value());
    auto back = qm::yaml_read_documents(*written);
    ASSERT_TRUE(back.has_value()) << qm::display_app_error(back.error()) << "\n" << *written;
    ASSERT_EQ(back->size(), 1u);
    // The YAML is added to the failure message because the list of misread places does not show
    // how the text was written.
    EXPECT_EQ(qm::test::misread_places(back->front(), {shape}), std::vector<std::string>{}) << *written;

    // A text that is the whole document has no key or dash before it, a position the object above
    // cannot contain. Block content is still indented there: "a\nb\n" becomes "|" followed by
    // lines at two spaces.
    auto alone = qm::yaml_write(json::string(shape.text));
    ASSERT_TRUE(alone.has_value());
    auto alone_back = qm::yaml_read_documents(*alone);
    ASSERT_TRUE(alone_back.has_value()) << qm::display_app_error(alone_back.error()) << "\n" << *alone;
    ASSERT_EQ(alone_back->size(), 1u);
    EXPECT_EQ(alone_back->front(), json::value(json::string(shape.text))) << *alone;
  }
}

TEST(YamlText, DocumentForm) {
  // One value combines the layouts that depend on nesting: sequences within sequences, empty
  // containers beside filled ones, and a multi-line text below a list item. The two big integers
  // are the largest unsigned and the smallest signed 64-bit values, which a detour through double
  // would not keep apart from their neighbours.
  json::value value = json::parse(R"({
    "apiVersion": "v1",
    "metadata": {"name": "web", "labels": {"on": "true", "n": "1"}},
    "items": [{"name": "a", "ports": [80, 443]}, ["n1", ["deep"]], [], {}, null, 1.5, false],
    "emptyMap": {}, "emptyList": [],
    "script": "#!/bin/sh\necho hi\n",
    "nested": {"list": [{"a": "x\ny"}]},
    "big": 18446744073709551615, "neg": -9223372036854775808, "tiny": 1e-7
  })");
  // Dashes stand at the column of their parent key, and a nested sequence starts on its parent's
  // dash line ("- - n1"). Keys follow the same quoting as values, hence "on" and "n". In the last
  // list the key `a` stands at column 4, counted from zero, so its block content is at 6.
  const std::string expected =
      "apiVersion: v1\n"
      "metadata:\n"
      "  name: web\n"
      "  labels:\n"
      "    \"on\": \"true\"\n"
      "    \"n\": \"1\"\n"
      "items:\n"
      "- name: a\n"
      "  ports:\n"
      "  - 80\n"
      "  - 443\n"
      "- - n1\n"
      "  - - deep\n"
      "- []\n"
      "- {}\n"
      "- null\n"
      "- 1.5\n"
      "- false\n"
      "emptyMap: {}\n"
      "emptyList: []\n"
      "script: |\n"
      "  #!/bin/sh\n"
      "  echo hi\n"
      "nested:\n"
      "  list:\n"
      "  - a: |-\n"
      "      x\n"
      "      y\n"
      "big: 18446744073709551615\n"
      "neg: -9223372036854775808\n"
      "tiny: 1e-7\n";
  auto written = qm::yaml_write(value);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, expected);
  auto back = qm::yaml_read_documents(*written);
  ASSERT_TRUE(back.has_value());
  // Equality of JSON objects ignores the order of members. It is the text comparison above that
  // holds the writer to the input order.
  EXPECT_EQ(back->front(), value);
}

TEST(YamlText, TopLevelScalarsAndOddKeys) {
  struct Case {
    const char* description;
    json::value value;
    std::string expected;
  };
  // YAML lets a key stand before its colon without a "?" only up to 1024 characters. This one is
  // plain text and over the limit as it stands.
  const std::string long_key(1500, 'k');
  // 300 control characters are 300 characters to hold but 1200 to write ("\x10" each).
  const std::string escaped_key(300, '\x10');
  // The doubled backslash makes each round add the four visible characters \x10, not the control
  // character itself. With its two quotes the written key is 1202 characters long, so the choice
  // of the explicit form has to rest on the written length: the 300 characters held in memory
  // would fit.
  std::string written_escaped_key;
  for (int i = 0; i < 300; ++i) written_escaped_key += "\\x10";
  // A key with a line break is double-quoted, since a block scalar cannot stand before a colon.
  // Under an explicit key a sequence moves to its own indented line after the ":", while a scalar
  // stays on that line.
  const Case cases[] = {
      {"a null document", nullptr, "null\n"},
      {"a text document", "true", "\"true\"\n"},
      {"a multi-line text document", "a\nb\n", "|\n  a\n  b\n"},
      {"an empty object", json::object{}, "{}\n"},
      {"an empty array", json::array{}, "[]\n"},
      {"non-finite numbers", json::array{std::nan(""), -std::numeric_limits<double>::infinity()}, "- .nan\n- -.inf\n"},
      {"an empty key and a multi-line key", json::object{{"", 1}, {"a\nb", 2}}, "\"\": 1\n\"a\\nb\": 2\n"},
      {"a key over 1024 characters takes the explicit form", json::object{{long_key, json::array{1}}},
       "? " + long_key + "\n:\n  - 1\n"},
      {"a short key whose escapes make it longer than 1024 characters takes the explicit form",
       json::object{{escaped_key, 1}}, "? \"" + written_escaped_key + "\"\n: 1\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto written = qm::yaml_write(c.value);
    ASSERT_TRUE(written.has_value());
    // This comparison is the one that tells .nan from -.inf, because both turn into null in the
    // JSON text compared at the end.
    EXPECT_EQ(*written, c.expected);
    auto back = qm::yaml_read_documents(*written);
    ASSERT_TRUE(back.has_value()) << qm::display_app_error(back.error());
    ASSERT_EQ(back->size(), 1u);
    // NaN never equals itself: compare its JSON text (null) instead.
    EXPECT_EQ(qm::json_compact(back->front()), qm::json_compact(c.value));
  }
}

TEST(YamlText, InvalidUtf8CannotBeWritten) {
  // The byte 0xFF occurs nowhere in UTF-8. The whole write returns an error, so a caller gets no
  // partial document and no replacement character.
  EXPECT_APP_ERROR(qm::yaml_write(json::object{{"k", "bad \xff"}}), "invalid YAML: text is not valid UTF-8");
}

TEST(YamlRead, PlainScalarsResolveAsKubectlReadsThem) {
  struct Case {
    const char* description;
    std::string yaml;
    std::string expected_json;
  };
  // Prefixes set the base: 0644 is 6*64 + 4*8 + 4 = 420, and -0x10 is -16. 08 is no octal number,
  // yet it still comes out as the number 8. Integers widen step by step: 2^63 no longer fits a
  // signed value and becomes unsigned, 2^64 becomes a double. 1e400 exceeds even a double and
  // stays a text. Quotes keep a scalar a text unless a tag says otherwise: !!int '12' is the
  // number 12.
  const Case cases[] = {
      {"octal", "v: 0644", R"({"v":420})"},
      {"octal with 0o", "v: 0o17", R"({"v":15})"},
      {"hexadecimal", "v: 0x1F", R"({"v":31})"},
      {"negative hexadecimal", "v: -0x10", R"({"v":-16})"},
      {"binary", "v: 0b101", R"({"v":5})"},
      {"underscores", "v: 1_000", R"({"v":1000})"},
      {"plus sign", "v: +12", R"({"v":12})"},
      {"not octal: a number all the same", "v: 08", R"({"v":8})"},
      {"past int64: unsigned", "v: 9223372036854775808", R"({"v":9223372036854775808})"},
      {"past uint64: a double", "v: 18446744073709551616", R"({"v":18446744073709551616})"},
      {"an exponent", "v: 1e3", R"({"v":1000})"},
      {"a fraction", "v: .5", R"({"v":0.5})"},
      {"a decimal", "v: -1.25", R"({"v":-1.25})"},
      {"too large stays a text", "v: 1e400", R"({"v":"1e400"})"},
      {"infinity (null in JSON)", "v: .inf", R"({"v":null})"},
      {"yes", "v: yes", R"({"v":true})"},
      {"On", "v: On", R"({"v":true})"},
      {"y", "v: y", R"({"v":true})"},
      {"TRUE", "v: TRUE", R"({"v":true})"},
      {"no", "v: no", R"({"v":false})"},
      {"off", "v: off", R"({"v":false})"},
      {"n", "v: n", R"({"v":false})"},
      {"mixed case is a text", "v: tRUE", R"({"v":"tRUE"})"},
      {"tilde", "v: ~", R"({"v":null})"},
      {"Null", "v: Null", R"({"v":null})"},
      {"empty", "v:", R"({"v":null})"},
      {"a time of day is a text", "v: 12:30", R"({"v":"12:30"})"},
      {"a longer time is a text", "v: 12:30:45", R"({"v":"12:30:45"})"},
      {"a date is a text", "v: 2024-01-01", R"({"v":"2024-01-01"})"},
      {"a timestamp is a text", "v: 2024-01-01T10:00:00Z", R"({"v":"2024-01-01T10:00:00Z"})"},
      {"a version is a text", "v: 1.2.3", R"({"v":"1.2.3"})"},
      {"single-quoted stays a text", "v: 'yes'", R"({"v":"yes"})"},
      {"double-quoted stays a text", "v: \"0644\"", R"({"v":"0644"})"},
      {"explicit str tag", "v: !!str 12", R"({"v":"12"})"},
      {"explicit int tag on a quoted scalar", "v: !!int '12'", R"({"v":12})"},
      {"explicit float tag", "v: !!float 1", R"({"v":1})"},
      {"a custom tag leaves a text", "v: !thing 12", R"({"v":"12"})"},
      {"block literal", "v: |\n  a\n  b\n", R"({"v":"a\nb\n"})"},
      {"folded block", "v: >\n  a\n  b\n", R"({"v":"a b\n"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(read_one_compact(c.yaml), c.expected_json);
  }
}

// A key written in place keeps its source text, so 0x10 stays "0x10". A key given by an alias
// takes the text of the value already resolved, so an anchor on 0x10 yields "16". A repeated key
// keeps its first position but takes the last value. Merged members only fill gaps: y stays 3
// although "<<" comes after it, and in a list of merges x comes from the first mapping that has
// it.
TEST(YamlRead, KeysAnchorsAndMerges) {
  struct Case {
    const char* description;
    std::string yaml;
    std::string expected_json;
  };
  // The UTF-16 case passes its length, 10 bytes, because the text contains zero bytes that would
  // otherwise end it. Its literal is split after the byte-order mark since the "a" that follows is
  // a hexadecimal digit and would be taken into the \xFE escape.
  const Case cases[] = {
      {"a key named twice: the last wins", "a: 1\nb: 2\na: 3", R"({"a":3,"b":2})"},
      {"an integer key keeps its text", "1: a\n0x10: b", R"({"1":"a","0x10":"b"})"},
      {"boolean keys keep their text", "yes: a\n'no': b\ny: c", R"({"yes":"a","no":"b","y":"c"})"},
      {"a null key", "~: a", R"({"~":"a"})"},
      {"an aliased number as a key becomes its text", "a: &n 0x10\n*n : b", R"({"a":16,"16":"b"})"},
      {"an alias", "a: &x [1, {b: 2}]\nc: *x", R"({"a":[1,{"b":2}],"c":[1,{"b":2}]})"},
      {"an aliased scalar as a key", "a: &k name\n*k : 1", R"({"a":"name","name":1})"},
      {"a merge: own members win", "base: &b {x: 1, y: 2}\nd:\n  y: 3\n  <<: *b\n",
       R"({"base":{"x":1,"y":2},"d":{"y":3,"x":1}})"},
      {"a merge of several: earlier ones win", "a: &a {x: 1}\nb: &b {x: 2, y: 2}\nc:\n  <<: [*a, *b]\n",
       R"({"a":{"x":1},"b":{"x":2,"y":2},"c":{"x":1,"y":2}})"},
      {"a quoted << is an ordinary key", "'<<': 1", R"({"<<":1})"},
      {"flow style", "{a: [1, two], b: {c: null}}", R"({"a":[1,"two"],"b":{"c":null}})"},
      {"UTF-16 with a byte-order mark",
       std::string("\xFF\xFE"
                   "a\0:\0 \0\xE9\0",
                   10),
       R"({"a":"é"})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(read_one_compact(c.yaml), c.expected_json);
  }
}

TEST(YamlRead, MultipleDocuments) {
  struct Case {
    const char* description;
    std::string yaml;
    std::string expected;  // the documents as one JSON array
  };
  // A "---" opens a document even if nothing follows, and an empty document is null. A "..." only
  // closes one, so no null is added after it. Comments alone open nothing.
  const Case cases[] = {
      {"an empty text has no document", "", "[]"},
      {"only a comment", "# nothing\n", "[]"},
      {"a lone marker is one null document", "---", "[null]"},
      {"a trailing marker adds a null document", "a: 1\n---\n", R"([{"a":1},null])"},
      {"two documents", "a: 1\n---\nb: 2\n", R"([{"a":1},{"b":2}])"},
      {"an end marker", "---\na: 1\n...\n", R"([{"a":1}])"},
      {"a scalar document", "--- 5\n--- x\n", R"([5,"x"])"},
      {"anchors do not cross documents", "a: &x 1\n---\nb: 2\n", R"([{"a":1},{"b":2}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto documents = qm::yaml_read_documents(c.yaml);
    ASSERT_TRUE(documents.has_value()) << qm::display_app_error(documents.error());
    // Gathering the documents into one array lets a single comparison check their number, order
    // and contents.
    json::array all(documents->begin(), documents->end());
    EXPECT_EQ(qm::json_compact(all), c.expected);
  }
}

TEST(YamlRead, Errors) {
  struct Case {
    const char* description;
    std::string yaml;
    std::string expected;
  };
  // Lines and columns count from 1, but the invalid byte is given as an offset from 0: 0xFF comes
  // after three bytes and is "byte 3". In the unclosed sequence, "2" and "b" on the next line join
  // into one plain scalar, so the error appears only at the colon, column 2. A collection used as
  // a key is reported at its closing bracket. An anchor is not known until its node is complete,
  // so an alias inside its own node is unknown and no cycle can form.
  const Case cases[] = {
      {"a mapping value where none is allowed", "a: b: c",
       "invalid YAML: mapping values are not allowed in this context at line 1 column 5"},
      {"an unclosed flow sequence", "a: [1, 2\nb: 3",
       "invalid YAML: did not find expected ',' or ']' at line 2 column 2 (while parsing a flow sequence at line 1 "
       "column 4)"},
      {"a tab as indentation", "a:\n\tb: 1",
       "invalid YAML: found character that cannot start any token at line 2 column 1 (while scanning for the next "
       "token at line 2 column 1)"},
      {"invalid UTF-8", "a: \xff", "invalid YAML: invalid leading UTF-8 octet at byte 3"},
      {"an unknown alias", "a: *nope", "invalid YAML: unknown anchor 'nope' at line 1 column 4"},
      {"an alias to itself", "a: &x [*x]", "invalid YAML: unknown anchor 'x' at line 1 column 8"},
      {"a sequence as a key", "? [a]\n: b", "invalid YAML: a mapping key must be a scalar at line 1 column 5"},
      {"a mapping as a key", "? {a: 1}\n: b", "invalid YAML: a mapping key must be a scalar at line 1 column 8"},
      {"a merge of a scalar", "a:\n  <<: 1\n",
       "invalid YAML: a merge key (<<) needs a mapping or a sequence of mappings at line 2 column 7"},
      {"a tagged scalar of the wrong type", "v: !!int abc",
       "invalid YAML: cannot read 'abc' as !!int at line 1 column 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_APP_ERROR(qm::yaml_read_documents(c.yaml), c.expected);
  }
}

// The value is a high-water mark for the whole process: it never falls when memory is freed. Only
// the difference between two calls says something about the work between them. Linux gives it in
// KiB.
long peak_rss_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(YamlRead, BombsFailWithBoundedMemory) {
  // Each level lists the one before nine times, so the last would hold 9^10, about 3.5 billion,
  // scalars, from a source of only ten lines.
  std::string laughs = "a0: &a0 [x, x, x, x, x, x, x, x, x]\n";
  for (int i = 1; i < 10; ++i) {
    laughs += "a" + std::to_string(i) + ": &a" + std::to_string(i) + " [";
    // The separator goes before each alias except the first, which makes the columns predictable:
    // on the sixth line the second alias starts at column 15, the position in the expected error.
    for (int k = 0; k < 9; ++k) laughs += std::string(k ? ", " : "") + "*a" + std::to_string(i - 1);
    laughs += "]\n";
  }
  struct Case {
    const char* description;
    std::string yaml;
    std::string expected;
  };
  const Case cases[] = {
      {"a million opening brackets", std::string(1 << 20, '['),
       "invalid YAML: nesting deeper than 512 levels at line 1 column 513"},
      {"deep block mappings",
       [] {
         std::string text;
         for (int i = 0; i < 600; ++i) text += std::string(static_cast<std::size_t>(i), ' ') + "k:\n";
         return text;
       }(),
       "invalid YAML: nesting deeper than 512 levels at line 513 column 513"},
      {"a billion laughs", laughs, "invalid YAML: aliases expand to more than 200000 nodes at line 6 column 15"},
  };
  // Taken after the inputs are built, so that their own memory is already in the mark and the
  // difference covers the reading. The bound below is 256 MiB, since both figures are in KiB.
  const long before = peak_rss_kib();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_APP_ERROR(qm::yaml_read_documents(c.yaml), c.expected);
  }
  // The laughs would need hundreds of gigabytes; the budget stops them after a few megabytes.
  EXPECT_LT(peak_rss_kib() - before, 256 * 1024);
}

TEST(YamlRead, LimitsAreAdjustable) {
  // Other tests pass no limits and meet 512 levels and 200000 nodes in their messages. Small
  // values here let short inputs land right on the boundary.
  qm::YamlLimits tight;
  tight.max_depth = 2;
  tight.max_alias_nodes = 2;
  // The outer mapping is level 1, the inner one level 2, and the sequence at column 8 would be
  // level 3.
  EXPECT_APP_ERROR(qm::yaml_read_documents("a: {b: [1]}", tight),
                   "invalid YAML: nesting deeper than 2 levels at line 1 column 8");
  // The sequence itself counts as a node: [1, 2] expands to three and goes over the limit of 2.
  EXPECT_APP_ERROR(qm::yaml_read_documents("a: &x [1, 2]\nb: *x\n", tight),
                   "invalid YAML: aliases expand to more than 2 nodes at line 2 column 4");
  // The same shape with one element expands to exactly two nodes and is accepted, so the limit is
  // inclusive.
  EXPECT_TRUE(qm::yaml_read_documents("a: &x [1]\nb: *x\n", tight).has_value());
}

}  // namespace
