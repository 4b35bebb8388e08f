/*
 * Drives the streaming JSON writer with chains of calls and compares the text it appends. The
 * caller only opens and closes containers and names fields; commas, colons and escapes are
 * expected to come from the writer. Most tests go through a helper that gives a callback a writer
 * over an empty string. The last one reads the output back with Boost.JSON.
 */
#include "codec/json_writer.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>
#include <limits>
#include <string>

namespace {

using qm::JsonWriter;

// The writer appends to `out` by reference, so the text is complete once the callback has closed
// what it opened.
std::string written(const std::function<void(JsonWriter&)>& write) {
  std::string out;
  JsonWriter writer(out);
  write(writer);
  return out;
}

TEST(JsonWriterOutput, TextsAreEscapedOnlyWhereJsonRequires) {
  const struct {
    const char* description;
    // A std::string with an explicit length keeps the zero byte in the control character row; a
    // plain C string would end there and test an empty text.
    std::string text;
    std::string expected;
  } cases[] = {
      {"plain", "pod-1", R"("pod-1")"},
      {"empty", "", R"("")"},
      {"quotation mark and backslash", R"(a"b\c)", R"("a\"b\\c")"},
      {"short escapes", "\b\f\n\r\t", R"("\b\f\n\r\t")"},
      {"other control characters as \\u00XX", std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"DEL and the solidus stay", "\x7f/", "\"\x7f/\""},
      {"non-ASCII stays as its UTF-8 bytes", "é 日本 \xF0\x9F\x9A\x80", "\"é 日本 \xF0\x9F\x9A\x80\""},
      {"bytes that are not UTF-8 pass as they are", "\xff\xfe", "\"\xff\xfe\""},
      {"markup is only text", "<b>&amp;</b>", R"("<b>&amp;</b>")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(written([&](JsonWriter& w) { w.text(c.text); }), c.expected) << c.description;
    // Keys take the same road as values.
    EXPECT_EQ(written([&](JsonWriter& w) { w.begin_object().field(c.text).null().end_object(); }),
              "{" + c.expected + ":null}")
        << c.description << " (as a key)";
  }
}

TEST(JsonWriterOutput, CommasSeparateValuesAtEveryLevel) {
  const struct {
    const char* description;
    std::function<void(JsonWriter&)> write;
    std::string expected;
  } cases[] = {
      {"empty containers",
       [](JsonWriter& w) {
         w.begin_object().field("o").begin_object().end_object().field("a").begin_array().end_array().end_object();
       },
       R"({"o":{},"a":[]})"},
      {"members of every kind",
       [](JsonWriter& w) {
         w.begin_object().field("t").text("x").field("n").null().field("b").boolean(true).field("f").boolean(false);
         // An absent optional text is still written, as null, so the member does not disappear
         // from the object.
         w.field("i").integer(-3).field("c").count(7).field("s").optional_text(std::nullopt);
         w.field("o").optional_text("y").end_object();
       },
       R"({"t":"x","n":null,"b":true,"f":false,"i":-3,"c":7,"s":null,"o":"y"})"},
      {"nested arrays and objects",
       [](JsonWriter& w) {
         w.begin_array().begin_object().field("a").begin_array().count(1).count(2).end_array().end_object();
         w.begin_array().end_array().begin_object().field("b").begin_array().begin_array().end_array().end_array();
         w.end_object().text("z").end_array();
       },
       R"([{"a":[1,2]},[],{"b":[[]]},"z"])"},
      {"integer extremes are exact",
       [](JsonWriter& w) {
         w.begin_array().integer(std::numeric_limits<std::int64_t>::min());
         w.count(std::numeric_limits<std::uint64_t>::max()).end_array();
       },
       "[-9223372036854775808,18446744073709551615]"},
      {"a caller's own number format",
       [](JsonWriter& w) {
         // The caller's function appends straight to the output and the writer adds only what goes
         // around it: 2.5 becomes 25, then "e-1" follows, giving 25e-1.
         auto fixed = [](std::string& out, double v) { out += std::to_string(static_cast<int>(v * 10)) + "e-1"; };
         w.begin_object().field("x").value(fixed, 2.5).field("y").value(fixed, 1.0).end_object();
       },
       R"({"x":25e-1,"y":10e-1})"},
  };
  for (const auto& c : cases) EXPECT_EQ(written(c.write), c.expected) << c.description;
}

TEST(JsonWriterOutput, AppendsToTheCallersText) {
  std::string out = "prefix ";
  JsonWriter(out).begin_array().text("a").end_array();
  EXPECT_EQ(out, R"(prefix ["a"])");
}

TEST(JsonWriterOutput, EveryControlCharacterReadsBackAsWritten) {
  std::string all;
  // Covers 0x00 to 0x7F, including the zero byte and DEL. The same text serves as key and value,
  // since both need escaping.
  for (int c = 0; c < 0x80; ++c) all += static_cast<char>(c);
  all += "\"\\é";
  const std::string out = written([&](JsonWriter& w) { w.begin_object().field(all).text(all).end_object(); });
  const boost::json::value read = boost::json::parse(out);
  ASSERT_TRUE(read.is_object());
  const boost::json::object& object = read.get_object();
  // A quote left unescaped in the key would break the parse or change the members, so exactly one
  // must come back.
  ASSERT_EQ(object.size(), 1u);
  EXPECT_EQ(object.begin()->key(), all);
  EXPECT_EQ(object.begin()->value().as_string(), all);
}

}  // namespace
