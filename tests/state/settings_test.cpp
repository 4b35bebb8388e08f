/*
 * Checks how settings travel between the Settings struct, JSON values and the text of the settings
 * file. Reading is tested at two levels: settings_from_json takes JSON that is already parsed and
 * reports an exact error, while settings_from_file_text takes raw text and gives either complete
 * settings or nothing. Writing is tested as exact text, in the indented file form and the compact
 * form, and one test sends written text back through the reader. The tables of cases build their
 * expected values with make_settings.
 */
#include "state/settings.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace qm {
namespace {

namespace json = boost::json;

// Bookmarks land in a std::map, so the order in which a test lists them has no effect on the
// result.
Settings make_settings(std::vector<std::string> extra, bool scan, std::map<std::string, std::string> bookmarks) {
  Settings s;
  s.extra_kubeconfigs = std::move(extra);
  s.scan_kube_dir = scan;
  s.bookmarks = std::move(bookmarks);
  return s;
}

// Settings may come as an object, matched by name, or as an array, matched by position: paths,
// scan flag, bookmarks. A short array leaves the rest at their defaults, so `[["/only"]]` keeps
// scanning on.
TEST(SettingsFromJson, ShapesTypesAndDefaults) {
  const struct {
    const char* description;
    const char* json;
    std::optional<Settings> settings;  // nothing: rejected with `error`
    // Compared only for rejected rows; accepted ones leave it empty.
    const char* error;
  } cases[] = {
      {"empty object takes every default", "{}", Settings{}, ""},
      {"partial object: missing members take defaults, not current values", R"({"scanKubeDir":false})",
       make_settings({}, false, {}), ""},
      {"unknown members are skipped whatever their value", R"({"theme":null,"scanKubeDir":false,"x":[1]})",
       make_settings({}, false, {}), ""},
      {"names are case-sensitive", R"({"ScanKubeDir":false})", Settings{}, ""},
      {"all three", R"({"extraKubeconfigs":["/a","b"],"scanKubeDir":true,"bookmarks":{"k":"v"}})",
       make_settings({"/a", "b"}, true, {{"k", "v"}}), ""},
      {"array with one path list", R"([["/only"]])", make_settings({"/only"}, true, {}), ""},
      {"array of three", R"([[],false,{"b":"2"}])", make_settings({}, false, {{"b", "2"}}), ""},
      {"empty array", "[]", Settings{}, ""},
      {"array of four", R"([[],true,{},1])", std::nullopt, "invalid length 4, expected fewer elements in array"},
      {"null", "null", std::nullopt, "invalid type: null, expected struct Settings"},
      {"text", R"("x")", std::nullopt, "invalid type: string \"x\", expected struct Settings"},
      {"number", "5", std::nullopt, "invalid type: integer `5`, expected struct Settings"},
      {"extraKubeconfigs null", R"({"extraKubeconfigs":null})", std::nullopt,
       "invalid type: null, expected a sequence"},
      {"extraKubeconfigs with a number", R"({"extraKubeconfigs":["a",2]})", std::nullopt,
       "invalid type: integer `2`, expected a string"},
      {"scanKubeDir as text", R"({"scanKubeDir":"false"})", std::nullopt,
       "invalid type: string \"false\", expected a boolean"},
      {"scanKubeDir null", R"({"scanKubeDir":null})", std::nullopt, "invalid type: null, expected a boolean"},
      {"bookmark value not a text", R"({"bookmarks":{"a":1.5}})", std::nullopt,
       "invalid type: floating point `1.5`, expected a string"},
      {"bookmarks as array", R"({"bookmarks":[]})", std::nullopt, "invalid type: sequence, expected a map"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // json::parse throws on malformed text, so the rows here must be valid JSON. Broken syntax is
    // covered by the file-text cases further down.
    auto settings = settings_from_json(json::parse(c.json));
    if (c.settings) {
      // Fatal on purpose: the next line dereferences the result.
      ASSERT_TRUE(settings.has_value()) << settings.error();
      EXPECT_EQ(*settings, *c.settings);
    } else {
      ASSERT_FALSE(settings.has_value());
      EXPECT_EQ(settings.error(), c.error);
    }
  }
}

TEST(SettingsFileText, DefaultsAreFiveLines) {
  // The expected text ends at the closing brace, with no newline after it.
  EXPECT_EQ(settings_file_text(Settings{}),
            "{\n"
            "  \"extraKubeconfigs\": [],\n"
            "  \"scanKubeDir\": true,\n"
            "  \"bookmarks\": {}\n"
            "}");
}

TEST(SettingsFileText, EscapesOnlyQuotesBackslashesAndControlCharacters) {
  // The keys are given out of order and must come out by byte value: "Alpha" (0x41) before "alpha"
  // (0x61) before "zeta". The slash and the multi-byte UTF-8 characters must pass through
  // unescaped.
  const Settings settings = make_settings({"/home/zoë/.kube/dev\tcluster.yaml", "C:\\kube \"q\""}, false,
                                          {{"zeta", "\x01"}, {"Alpha", "\xE6\x97\xA5\xE6\x9C\xAC"}, {"alpha", "/"}});
  // These literals are escaped twice, once for C++ and once for JSON: four backslashes here are
  // two in the file and one in the path.
  EXPECT_EQ(settings_file_text(settings),
            "{\n"
            "  \"extraKubeconfigs\": [\n"
            "    \"/home/zoë/.kube/dev\\tcluster.yaml\",\n"
            "    \"C:\\\\kube \\\"q\\\"\"\n"
            "  ],\n"
            "  \"scanKubeDir\": false,\n"
            "  \"bookmarks\": {\n"
            "    \"Alpha\": \"日本\",\n"
            "    \"alpha\": \"/\",\n"
            "    \"zeta\": \"\\u0001\"\n"
            "  }\n"
            "}");
}

TEST(SettingsFileText, RefusesPathsThatAreNotUtf8) {
  // In UTF-8 the byte 0xE9 opens a three-byte sequence, but the string ends right after it.
  EXPECT_FALSE(settings_file_text(make_settings({"/home/caf\xE9"}, true, {})).has_value());
}

TEST(SettingsFileText, ReadsBackAsTheSameSettings) {
  // Edge values for escaping: 0x1f is the last control character below the space, 0x7f lies
  // outside that range, and a newline and an empty string serve as keys.
  const Settings settings = make_settings({"a\"b", "\x7f\x1f"}, false, {{"\n", "\\"}, {"", ""}});
  auto text = settings_file_text(settings);
  ASSERT_TRUE(text.has_value());
  auto back = settings_from_json(json::parse(*text));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, settings);
}

TEST(SettingsJson, CompactFormKeepsMemberOrderAndSortsBookmarks) {
  // "B" (0x42) sorts before "b" (0x62), although it is given second.
  const Settings settings = make_settings({"/x"}, true, {{"b", "2"}, {"B", "1"}});
  EXPECT_EQ(json::serialize(settings_json(settings)),
            R"({"extraKubeconfigs":["/x"],"scanKubeDir":true,"bookmarks":{"B":"1","b":"2"}})");
}

// Repeated keys are judged by where they stand. Twice at the top level rejects the file, even for
// an unknown member; twice among the bookmarks keeps the last value; twice inside an unknown
// member is ignored.
TEST(SettingsFromFileText, AnyFlawRejectsTheWholeFile) {
  const struct {
    const char* description;
    // A std::string and not a pointer, because one row takes its text from a temporary that
    // settings_file_text returns.
    std::string text;
    std::optional<Settings> settings;  // nothing: the file is invalid and the defaults apply
  } cases[] = {
      {"empty file", "", std::nullopt},
      {"only white space", " \t\r\n", std::nullopt},
      {"surrounding white space", "\r\n\t {\"scanKubeDir\": false} \n", make_settings({}, false, {})},
      {"byte-order mark in front", "\xEF\xBB\xBF{\"scanKubeDir\": false}", std::nullopt},
      {"form feed is not white space", "\f{}", std::nullopt},
      {"unknown member skipped", R"({"scanKubeDir":false,"window":{"w":3}})", make_settings({}, false, {})},
      {"member named twice, both false", R"({"scanKubeDir":false,"scanKubeDir":false})", std::nullopt},
      {"unknown member named twice", R"({"scanKubeDir":false,"window":1,"window":2})", std::nullopt},
      {"a bookmark named twice: the last one wins", R"({"scanKubeDir":false,"bookmarks":{"k":"1","j":"0","k":"2"}})",
       make_settings({}, false, {{"j", "0"}, {"k", "2"}})},
      {"a key repeated inside an unknown member", R"({"scanKubeDir":false,"window":{"w":1,"w":{"x":1,"x":2}}})",
       make_settings({}, false, {})},
      {"a key repeated deep in an unknown list", R"({"scanKubeDir":false,"recent":[{"a":[{"b":1,"b":2}]}]})",
       make_settings({}, false, {})},
      {"array form with a bookmark named twice", R"([["/p"],false,{"k":"1","k":"2"}])",
       make_settings({"/p"}, false, {{"k", "2"}})},
      {"a repeated top-level member after nested repeats", R"({"window":{"w":1,"w":2},"bookmarks":{},"bookmarks":{}})",
       std::nullopt},
      {"array with one path list", R"([["/only"]])", make_settings({"/only"}, true, {})},
      {"array of four", R"([[],true,{},null])", std::nullopt},
      {"null member poisons the others", R"({"extraKubeconfigs":null,"scanKubeDir":false})", std::nullopt},
      {"scan as text", R"({"scanKubeDir":"no","bookmarks":{"a":"b"}})", std::nullopt},
      {"trailing character", R"({"scanKubeDir":false}x)", std::nullopt},
      {"two values", "{} {}", std::nullopt},
      {"comment", "// mine\n{}", std::nullopt},
      {"trailing comma", R"({"scanKubeDir":false,})", std::nullopt},
      {"invalid UTF-8 in a text", "{\"bookmarks\":{\"a\":\"caf\xE9\"}}", std::nullopt},
      {"the written form reads back", *settings_file_text(make_settings({"/p"}, false, {{"k", "v"}})),
       make_settings({"/p"}, false, {{"k", "v"}})},
  };
  // Many rows set scanKubeDir to false because true is the default: an accepted row then proves
  // that the member was really read.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(settings_from_file_text(c.text), c.settings);
  }
}

}  // namespace
}  // namespace qm
