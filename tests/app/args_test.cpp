/*
 * Pins down how ArgDecoder turns a command's JSON payload into typed arguments, and the exact text
 * of each rejection. Most checks sit in one table: a row gives a command, a payload and a small
 * function that decodes from it, and a single loop compares either the decoded value, rendered as
 * text, or the rejection with the row's expectation. The decoding methods return a value even
 * after a failure, so the outcome has to be read from failed() and rejection(). Three kinds of
 * payload are tested apart from the table: raw bytes, broken JSON and extreme nesting.
 */
#include "app/args.hpp"

#include <gtest/gtest.h>

#include <functional>

#include "fakes.hpp"
#include "state/settings.hpp"

namespace qm::app {
namespace {

// The "some " prefix keeps an absent value apart from a present one: a given text "none" would
// read "some none". For an optional text this overload is chosen over the template below, because
// a plain function wins over a template that matches equally well.
std::string show(const std::optional<std::string>& value) { return value ? "some " + *value : "none"; }
template <class T>
std::string show(const std::optional<T>& value) {
  // std::to_string promotes a bool to int, so an optional boolean holding true would read "some
  // 1"; 500 reads "some 500".
  return value ? "some " + std::to_string(*value) : "none";
}
// Puts the six fields into one line in a fixed order, separated by bars, so that a single string
// comparison covers the whole value. An empty group leaves nothing before the first bar: a Pod
// with the verbs list and watch reads "|v1|Pod|pods|namespaced|list,watch,".
std::string show(const KindRef& kind) {
  std::string text = kind.group + "|" + kind.version + "|" + kind.kind + "|" + kind.plural + "|" +
                     (kind.namespaced ? "namespaced" : "cluster") + "|";
  // Each verb is followed by a comma, including the last, so a value without verbs ends right
  // after the bar.
  for (const auto& verb : kind.verbs) text += verb + ",";
  return text;
}

// One row of the table. The command matters only for the rejection text, which quotes it; the
// payload need not resemble what that command takes in full, just the arguments under test.
struct Case {
  const char* description;
  const char* command;
  const char* payload;
  // Names the argument and the type asked for, and renders the result as text so that rows of
  // different types fit one table. When decoding fails, its return value is ignored.
  std::function<std::string(ArgDecoder&)> decode;
  std::string expected;  // what was decoded, or the complete rejection text
};

// Rows for one type stand together, usually a good value, its limits and then the wrong types.
// Number rows separate two failures: 70000 is an integer but too large for u16, hence "invalid
// value", while 2.0 is written as a fraction and is an "invalid type" for i32 although it is
// whole. 18446744073709551616 is one more than the largest u64, so it is read as a floating point
// number and reported as such. Null means absent for an optional argument but is a type error for
// a required text.
const Case cases[] = {
    {"text", "list_namespaces", R"({"context":"kind-a"})", [](ArgDecoder& a) { return a.text("context"); }, "kind-a"},
    {"missing text", "scale", R"({})", [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `scale`: command scale missing required key context"},
    {"null for a text", "scale", R"({"context":null})", [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `scale`: invalid type: null, expected a string"},
    {"number for a text is not converted", "scale", R"({"context":5})", [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `scale`: invalid type: integer `5`, expected a string"},
    {"true for a text", "scale", R"({"context":true})", [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `scale`: invalid type: boolean `true`, expected a string"},
    {"member keys are case-sensitive", "scale", R"({"Context":"a"})", [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `scale`: command scale missing required key context"},
    {"optional text absent", "watch_start", R"({})", [](ArgDecoder& a) { return show(a.optional_text("namespace")); },
     "none"},
    {"optional text null is none, as absent", "watch_start", R"({"namespace":null})",
     [](ArgDecoder& a) { return show(a.optional_text("namespace")); }, "none"},
    {"optional text given", "watch_start", R"({"namespace":"web"})",
     [](ArgDecoder& a) { return show(a.optional_text("namespace")); }, "some web"},
    {"optional text of the wrong type", "watch_start", R"({"namespace":["web"]})",
     [](ArgDecoder& a) { return show(a.optional_text("namespace")); },
     "invalid args `namespace` for command `watch_start`: invalid type: sequence, expected a string"},
    {"boolean", "set_cordon", R"({"cordon":false})",
     [](ArgDecoder& a) { return std::string(a.boolean("cordon") ? "true" : "false"); }, "false"},
    {"text for a boolean", "set_cordon", R"({"cordon":"true"})",
     [](ArgDecoder& a) { return std::string(a.boolean("cordon") ? "true" : "false"); },
     "invalid args `cordon` for command `set_cordon`: invalid type: string \"true\", expected a boolean"},
    {"optional boolean null", "discover", R"({"refresh":null})",
     [](ArgDecoder& a) { return show(a.optional_boolean("refresh")); }, "none"},
    {"u64 at its maximum", "stream_stop", R"({"id":18446744073709551615})",
     [](ArgDecoder& a) { return std::to_string(a.u64("id")); }, "18446744073709551615"},
    {"negative u64", "stream_stop", R"({"id":-1})", [](ArgDecoder& a) { return std::to_string(a.u64("id")); },
     "invalid args `id` for command `stream_stop`: invalid value: integer `-1`, expected u64"},
    {"u64 beyond 64 bits reads as a fraction", "stream_stop", R"({"id":18446744073709551616})",
     [](ArgDecoder& a) { return std::to_string(a.u64("id")); },
     "invalid args `id` for command `stream_stop`: invalid type: floating point `18446744073709551616`, expected "
     "u64"},
    {"u16 out of range", "exec_resize", R"({"cols":70000})",
     [](ArgDecoder& a) { return std::to_string(a.u16("cols")); },
     "invalid args `cols` for command `exec_resize`: invalid value: integer `70000`, expected u16"},
    {"u16 at both ends", "exec_resize", R"({"cols":0,"rows":65535})",
     [](ArgDecoder& a) { return std::to_string(a.u16("cols")) + "," + std::to_string(a.u16("rows")); }, "0,65535"},
    {"optional u16 null", "portforward_start", R"({"localPort":null})",
     [](ArgDecoder& a) { return show(a.optional_u16("localPort")); }, "none"},
    {"optional u16 out of range", "portforward_start", R"({"localPort":-3})",
     [](ArgDecoder& a) { return show(a.optional_u16("localPort")); },
     "invalid args `localPort` for command `portforward_start`: invalid value: integer `-3`, expected u16"},
    {"i32 as a fraction", "scale", R"({"replicas":2.5})",
     [](ArgDecoder& a) { return std::to_string(a.i32("replicas")); },
     "invalid args `replicas` for command `scale`: invalid type: floating point `2.5`, expected i32"},
    {"i32 as a whole fraction", "scale", R"({"replicas":2.0})",
     [](ArgDecoder& a) { return std::to_string(a.i32("replicas")); },
     "invalid args `replicas` for command `scale`: invalid type: floating point `2`, expected i32"},
    {"i32 as a text is not converted", "scale", R"({"replicas":"3"})",
     [](ArgDecoder& a) { return std::to_string(a.i32("replicas")); },
     "invalid args `replicas` for command `scale`: invalid type: string \"3\", expected i32"},
    {"i32 at its minimum", "scale", R"({"replicas":-2147483648})",
     [](ArgDecoder& a) { return std::to_string(a.i32("replicas")); }, "-2147483648"},
    {"i32 one past its maximum", "scale", R"({"replicas":2147483648})",
     [](ArgDecoder& a) { return std::to_string(a.i32("replicas")); },
     "invalid args `replicas` for command `scale`: invalid value: integer `2147483648`, expected i32"},
    {"i64 at its minimum", "pod_history", R"({"seconds":-9223372036854775808})",
     [](ArgDecoder& a) { return std::to_string(a.i64("seconds")); }, "-9223372036854775808"},
    {"i64 one past its maximum", "pod_history", R"({"seconds":9223372036854775808})",
     [](ArgDecoder& a) { return std::to_string(a.i64("seconds")); },
     "invalid args `seconds` for command `pod_history`: invalid value: integer `9223372036854775808`, expected i64"},
    {"optional i64", "logs_start", R"({"tailLines":500})",
     [](ArgDecoder& a) { return show(a.optional_i64("tailLines")); }, "some 500"},
    {"list of texts", "exec_start", R"({"command":["sh","-c","ls"]})",
     [](ArgDecoder& a) {
       std::string text;
       // value() throws on an empty optional, which this row's payload rules out by giving a list.
       // The semicolon after each piece shows where one ends: ["sh","-c","ls"] becomes
       // "sh;-c;ls;".
       std::optional<std::vector<std::string>> command = a.optional_texts("command");
       for (const auto& piece : command.value()) text += piece + ";";
       return text;
     },
     "sh;-c;ls;"},
    {"list holding a number", "exec_start", R"({"command":["sh",1]})",
     [](ArgDecoder& a) { return std::to_string(a.optional_texts("command").has_value()); },
     "invalid args `command` for command `exec_start`: invalid type: integer `1`, expected a string"},
    {"text for a list", "exec_start", R"({"command":"sh"})",
     [](ArgDecoder& a) { return std::to_string(a.optional_texts("command").has_value()); },
     "invalid args `command` for command `exec_start`: invalid type: string \"sh\", expected a sequence"},
    {"the first failure in order wins; later arguments are not looked at", "get_object", R"({"namespace":7})",
     [](ArgDecoder& a) {
       // The context is missing and the namespace is a number, so two calls could fail. The
       // expected text names the context, which shows that the first failure is kept and later
       // calls do not replace it. The function still runs to its end and returns "decoded", which
       // the loop then drops.
       a.text("context");
       a.optional_text("namespace");
       a.text("name");
       return std::string("decoded");
     },
     "invalid args `context` for command `get_object`: command get_object missing required key context"},
    {"unknown members are ignored", "list_namespaces", R"({"context":"a","extra":[1,2]})",
     [](ArgDecoder& a) { return a.text("context"); }, "a"},
    {"a payload that is not an object has no members", "list_namespaces", R"([1,2])",
     [](ArgDecoder& a) { return a.text("context"); },
     "invalid args `context` for command `list_namespaces`: command list_namespaces missing required key context"},
    {"KindRef object", "get_object",
     R"({"kind":{"verbs":["list","watch"],"plural":"pods","group":"","kind":"Pod","version":"v1","namespaced":true}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Pod|pods|namespaced|list,watch,"},
    {"KindRef object without verbs has none", "get_object",
     R"({"kind":{"group":"apps","version":"v1","kind":"Deployment","plural":"deployments","namespaced":true,"x":1}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "apps|v1|Deployment|deployments|namespaced|"},
    {"KindRef object without group", "get_object",
     R"({"kind":{"version":"v1","kind":"Pod","plural":"pods","namespaced":true}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: missing field `group`"},
    {"KindRef object missing several fields names the first in field order", "get_object",
     R"({"kind":{"plural":"pods","group":""}})", [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: missing field `version`"},
    {"KindRef object with a text for namespaced", "get_object",
     R"({"kind":{"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":"yes"}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid type: string \"yes\", expected a boolean"},
    {"KindRef array of six", "get_object", R"({"kind":["","v1","Node","nodes",false,["get"]]})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Node|nodes|cluster|get,"},
    {"KindRef array of five", "get_object", R"({"kind":["","v1","Node","nodes",false]})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Node|nodes|cluster|"},
    {"KindRef array of four", "get_object", R"({"kind":["","v1","Node","nodes"]})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid length 4, expected struct KindRef with 6 elements"},
    {"KindRef array of seven", "get_object", R"({"kind":["","v1","Node","nodes",false,[],1]})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid length 7, expected fewer elements in array"},
    {"KindRef array with a wrong element before the short length", "get_object", R"({"kind":[1]})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid type: integer `1`, expected a string"},
    {"KindRef object naming a field twice", "get_object",
     R"({"kind":{"group":"","version":"v1","kind":"Pod","kind":"Node","plural":"pods","namespaced":true}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: duplicate field `kind`"},
    {"KindRef object naming verbs twice", "get_object",
     R"({"kind":{"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":true,"verbs":[],"verbs":[]}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: duplicate field `verbs`"},
    {"KindRef object naming an unknown member twice", "get_object",
     R"({"kind":{"x":1,"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":true,"x":2}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Pod|pods|namespaced|"},
    {"the same field in two KindRef objects of one payload", "get_object",
     R"({"other":{"group":"a","group":"b"},"kind":{"group":"","version":"v1","kind":"Pod","plural":"pods",)"
     R"("namespaced":true,"labels":{"group":"x","group":"y"}}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Pod|pods|namespaced|"},
    {"kind given twice: the last one counts, and it names each field once", "get_object",
     R"({"kind":{"group":"","group":""},"kind":{"group":"","version":"v1","kind":"Pod","plural":"pods",)"
     R"("namespaced":false}})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); }, "|v1|Pod|pods|cluster|"},
    {"Settings object naming a field twice", "update_settings",
     R"({"settings":{"scanKubeDir":false,"bookmarks":{},"scanKubeDir":false}})",
     [](ArgDecoder& a) {
       // The repeated field has the same value both times and is refused all the same: the
       // repetition counts, not a conflict. The conversion still yields a number here, but the
       // rejection is what gets compared.
       return std::to_string(a.record("settings", settings_from_json, settings_fields).scan_kube_dir);
     },
     "invalid args `settings` for command `update_settings`: duplicate field `scanKubeDir`"},
    {"Settings object repeating a bookmark, which is no field", "update_settings",
     R"({"settings":{"scanKubeDir":false,"bookmarks":{"a":"1","a":"2"}}})",
     [](ArgDecoder& a) {
       // Only the names of the settings' own fields must be unique. Inside bookmarks the keys are
       // free, so "a" may come twice and the later value, "2", is kept; with false printed as 0
       // the result is "0 2".
       auto settings = a.record("settings", settings_from_json, settings_fields);
       return std::to_string(settings.scan_kube_dir) + " " + settings.bookmarks["a"];
     },
     "0 2"},
    {"KindRef as a text", "get_object", R"({"kind":"Pod"})", [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid type: string \"Pod\", expected struct KindRef"},
    {"KindRef null is missing", "get_object", R"({"kind":null})",
     [](ArgDecoder& a) { return show(a.kind_ref("kind")); },
     "invalid args `kind` for command `get_object`: invalid type: null, expected struct KindRef"},
    {"channel reference", "watch_start", R"({"onEvent":"qm-channel:1"})",
     [](ArgDecoder& a) { return std::string(a.channel("onEvent") ? "channel" : "no channel"); }, "channel"},
    {"channel text that is not a reference stands alone", "watch_start", R"({"onEvent":"channel:9"})",
     [](ArgDecoder& a) { return std::string(a.channel("onEvent") ? "channel" : "no channel"); },
     "invalid channel value `channel:9`, expected a string in the `qm-channel:ID` format"},
    {"channel that is not a text", "watch_start", R"({"onEvent":1})",
     [](ArgDecoder& a) { return std::string(a.channel("onEvent") ? "channel" : "no channel"); },
     "invalid args `onEvent` for command `watch_start`: invalid type: integer `1`, expected a string"},
    {"channel missing", "logs_start", R"({})",
     [](ArgDecoder& a) { return std::string(a.channel("onEvent") ? "channel" : "no channel"); },
     "invalid args `onEvent` for command `logs_start`: command logs_start missing required key onEvent"},
};

TEST(ArgDecoder, DecodesEveryArgumentKindAndRejectsWithItsText) {
  testing::FakeHost host;
  // The description is attached to the checks of its row, since a failing comparison would
  // otherwise not tell which row it belongs to.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // A new decoder for each row, because a failure sticks to the decoder and would spoil the rows
    // after it. The third argument says whether the payload is raw bytes; here it is JSON text.
    // The host is declared outside the loop and so outlives each decoder that points to it.
    ArgDecoder args(c.command, c.payload, false, &host, 1);
    std::string decoded = c.decode(args);
    // A failed decoder is judged by its rejection alone, whatever the function returned. A row
    // that expects a value therefore also fails when decoding is refused, because the rejection
    // text will not match it, and the other way round.
    EXPECT_EQ(args.failed() ? args.rejection() : decoded, c.expected);
  }
}

TEST(ArgDecoder, BytesPayloadIsRejectedForEveryArgumentKind) {
  testing::FakeHost host;
  // A bytes payload has no members to look up, so even a required argument is reported with a text
  // of its own and not as a missing key.
  ArgDecoder required("grant_access", "\x01\x02", true, &host, 1);
  required.text("path");
  ASSERT_TRUE(required.failed());
  EXPECT_EQ(required.rejection(),
            "invalid args `path` for command `grant_access`: command grant_access expected a value for key path but "
            "the IPC call used a bytes payload");

  // The content "{}" would be a valid empty object if it were taken as text, and the optional
  // argument would then simply be absent. With the bytes flag set it must be a failure, which
  // shows that the flag decides and not the content.
  ArgDecoder optional("discover", "{}", true, &host, 1);
  // The return value alone cannot tell an absent argument from a failed one, as both are empty;
  // failed() makes the difference.
  EXPECT_FALSE(optional.optional_boolean("refresh").has_value());
  ASSERT_TRUE(optional.failed());
  EXPECT_EQ(optional.rejection(),
            "invalid args `refresh` for command `discover`: command discover expected a value for key refresh but "
            "the IPC call used a bytes payload");
}

TEST(ArgDecoder, PayloadThatIsNotJsonIsRejectedNotTakenAsEmpty) {
  testing::FakeHost host;
  // The object breaks off after the colon. The argument asked for is a different one and optional,
  // so treating the broken text as an empty payload would hide the damage behind a plain "none".
  ArgDecoder args("discover", "{\"context\":", false, &host, 1);
  EXPECT_FALSE(args.optional_boolean("refresh").has_value());
  ASSERT_TRUE(args.failed());
  // Only the start is compared, because the words after the colon describe the parser's own error.
  EXPECT_TRUE(args.rejection().starts_with("invalid args `refresh` for command `discover`: invalid JSON payload: "))
      << args.rejection();
}

TEST(ArgDecoder, DeeplyNestedPayloadIsRejectedWithoutExhaustingTheStack) {
  testing::FakeHost host;
  // Each bracket is closed again, so the text is well-formed JSON and its depth of 100000 arrays
  // is the one reason to refuse it. A parser that called itself once per level without a bound
  // could run out of stack here and end the test program.
  std::string payload = "{\"context\":" + std::string(100000, '[') + std::string(100000, ']') + "}";
  ArgDecoder args("list_namespaces", payload, false, &host, 1);
  args.text("context");
  ASSERT_TRUE(args.failed());
  // The wording shows that parsing was refused as a whole. Had the payload been parsed, the
  // rejection would instead complain about a sequence where a string was expected.
  EXPECT_TRUE(args.rejection().find("invalid JSON payload") != std::string::npos) << args.rejection();
}

}  // namespace
}  // namespace qm::app
