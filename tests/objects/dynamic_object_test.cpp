// The untyped object form: what survives reading, what fails, the page's sorted form, and the edited text checks.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "codec/json.hpp"
#include "codec/yaml.hpp"
#include "commands/dynamic_object.hpp"
#include "commands/objects.hpp"
#include "support/app_error_matchers.hpp"

namespace qm {
namespace {

namespace json = boost::json;

// Expected values are compared as serialized text because Boost.JSON treats two objects with the
// same members in a different order as equal, and the order is part of what is tested. In the
// first row the header moves to the front, yet inside spec z stays before a: reading orders the
// top level but does not sort what lies below it.
TEST(DynamicObject, ReadsTheHeaderTheStandardMetadataAndTheRest) {
  struct Case {
    const char* description;
    const char* input;
    const char* expected;  // compact JSON in the order read_dynamic_object gives
  };
  const Case cases[] = {
      {"header first, then metadata, then the rest in their order",
       R"({"spec":{"z":1,"a":2},"metadata":{"name":"a"},"kind":"ConfigMap","apiVersion":"v1"})",
       R"({"apiVersion":"v1","kind":"ConfigMap","metadata":{"name":"a"},"spec":{"z":1,"a":2}})"},
      {"a kind without apiVersion drops both", R"({"kind":"ConfigMap","metadata":{"name":"a"},"data":{}})",
       R"({"metadata":{"name":"a"},"data":{}})"},
      {"an apiVersion that is not a text drops both", R"({"apiVersion":1,"kind":"ConfigMap","metadata":{}})",
       R"({"metadata":{}})"},
      {"metadata members outside the standard record are dropped",
       R"({"metadata":{"name":"a","colour":"red","clusterName":"x","uid":"u"}})",
       R"({"metadata":{"name":"a","uid":"u"}})"},
      {"null metadata members are absent", R"({"metadata":{"name":"a","labels":null,"deletionTimestamp":null}})",
       R"({"metadata":{"name":"a"}})"},
      {"every standard member is kept",
       R"({"metadata":{"annotations":{"a":"x\ny"},"creationTimestamp":"2024-01-01T00:00:00Z",)"
       R"("deletionGracePeriodSeconds":30,"deletionTimestamp":"2024-01-02T00:00:00Z","finalizers":["f"],)"
       R"("generateName":"g-","generation":3,"labels":{"l":"true"},"name":"n","namespace":"ns",)"
       R"("resourceVersion":"7","selfLink":"/s","uid":"u"}})",
       R"({"metadata":{"annotations":{"a":"x\ny"},"creationTimestamp":"2024-01-01T00:00:00Z",)"
       R"("deletionGracePeriodSeconds":30,"deletionTimestamp":"2024-01-02T00:00:00Z","finalizers":["f"],)"
       R"("generateName":"g-","generation":3,"labels":{"l":"true"},"name":"n","namespace":"ns",)"
       R"("resourceVersion":"7","selfLink":"/s","uid":"u"}})"},
      {"owner references keep their own members only",
       R"({"metadata":{"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"r","uid":"u",)"
       R"("controller":true,"extra":1}]}})",
       R"({"metadata":{"ownerReferences":[{"apiVersion":"apps/v1","kind":"ReplicaSet","name":"r","uid":"u",)"
       R"("controller":true}]}})"},
      {"managed fields entries keep their own members, fieldsV1 whole",
       R"({"metadata":{"managedFields":[{"manager":"m","operation":"Update","fieldsType":"FieldsV1",)"
       R"("fieldsV1":{"f:data":{".":{}}},"other":true}]}})",
       R"({"metadata":{"managedFields":[{"manager":"m","operation":"Update","fieldsType":"FieldsV1",)"
       R"("fieldsV1":{"f:data":{".":{}}}}]}})"},
      {"top-level members other than the header pass unchanged, nulls included",
       R"({"metadata":{},"status":null,"items":[1,"2",{"b":1,"a":2}]})",
       R"({"metadata":{},"status":null,"items":[1,"2",{"b":1,"a":2}]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // json::parse throws on malformed text, so a typing error in a row ends the test there instead
    // of failing that row alone.
    auto object = read_dynamic_object(json::parse(c.input));
    // ASSERT leaves the test on failure, since the next line dereferences the result and a failed
    // one holds no object. The streamed error is evaluated only when the check fails.
    ASSERT_TRUE(object) << display_app_error(object.error());
    EXPECT_EQ(json::serialize(*object), c.expected);
  }
}

// A failure inside metadata is prefixed with the member it occurred in, such as
// "ObjectMeta.labels:", while a failure of the whole value or of metadata itself has no prefix.
// The kind without apiVersion in the "no metadata" row is not itself an error; only the absent
// metadata is reported.
TEST(DynamicObject, RefusesWhatDoesNotFitTheRecord) {
  struct Case {
    const char* description;
    const char* input;
    const char* error;
  };
  // Each row has a single fault, so the message does not depend on which check runs first.
  // Finalizers ["a",1] begins with a valid item to show that later items are checked too, and the
  // message names the list but not the position. The owner reference has its other three
  // identifying members, which leaves uid as the only one to miss.
  const Case cases[] = {
      {"null is not an object", "null", "invalid type: null, expected a JSON object"},
      {"a list is not an object", "[1]", "invalid type: sequence, expected a JSON object"},
      {"no metadata", R"({"kind":"Pod"})", "missing field `metadata`"},
      {"metadata is a text", R"({"metadata":"x"})", "invalid type: string \"x\", expected struct ObjectMeta"},
      {"a label value that is a boolean", R"({"metadata":{"labels":{"on":true}}})",
       "ObjectMeta.labels: invalid type: boolean `true`, expected a string"},
      {"an annotation value that is a number", R"({"metadata":{"annotations":{"n":5}}})",
       "ObjectMeta.annotations: invalid type: integer `5`, expected a string"},
      {"a name that is a number", R"({"metadata":{"name":12}})",
       "ObjectMeta.name: invalid type: integer `12`, expected a string"},
      {"a generation that is fractional", R"({"metadata":{"generation":1.5}})",
       "ObjectMeta.generation: invalid type: floating point `1.5`, expected i64"},
      {"finalizers holding a number", R"({"metadata":{"finalizers":["a",1]}})",
       "ObjectMeta.finalizers: invalid type: integer `1`, expected a string"},
      {"an owner reference without uid",
       R"({"metadata":{"ownerReferences":[{"apiVersion":"v1","kind":"K","name":"n"}]}})",
       "ObjectMeta.ownerReferences: missing field `uid` in OwnerReference"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_APP_ERROR(read_dynamic_object(json::parse(c.input)), c.error);
  }
}

// The page form differs from the reading order tested above: the top level is sorted as well, so
// data lands between apiVersion and kind. Sorting goes by character code, which puts "C" before
// "a" and "b". managedFields has to be in the input, or its removal would go unnoticed.
TEST(DynamicObject, PageFormIsSortedAtEveryLevelWithoutManagedFields) {
  auto object = read_dynamic_object(
      json::parse(R"({"kind":"ConfigMap","apiVersion":"v1","data":{"b":"2","a":"1","C":"3"},)"
                  R"("metadata":{"name":"s","managedFields":[{"manager":"m"}],"labels":{"z":"1","a":"2"}}})"));
  ASSERT_TRUE(object);
  // The object is moved into object_for_page, so it must not be used after this line; the check
  // that it was read has to come first.
  EXPECT_EQ(json_compact(object_for_page(std::move(*object))),
            R"({"apiVersion":"v1","data":{"C":"3","a":"1","b":"2"},"kind":"ConfigMap",)"
            R"("metadata":{"labels":{"a":"2","z":"1"},"name":"s"}})");
}

// strip_managed_fields takes a bare JSON value, not one that went through read_dynamic_object, so
// it has to cope with shapes the reader refuses, such as a list or a metadata that is no object.
// Those come back unchanged instead of failing.
TEST(DynamicObject, StripManagedFieldsTouchesOnlyMetadataManagedFields) {
  struct Case {
    const char* description;
    const char* input;
    const char* expected;
  };
  // The order row puts managedFields between other members on purpose. Boost.JSON's plain object
  // erase fills the gap with the last member, which would turn a, n, z into a, z, n; the expected
  // text only matches when the order survives the removal.
  const Case cases[] = {
      {"removed from metadata", R"({"metadata":{"managedFields":[],"name":"a"}})", R"({"metadata":{"name":"a"}})"},
      {"the other members keep their order", R"({"metadata":{"a":1,"managedFields":[],"n":2,"z":3}})",
       R"({"metadata":{"a":1,"n":2,"z":3}})"},
      {"without it nothing changes", R"({"metadata":{"name":"a"}})", R"({"metadata":{"name":"a"}})"},
      {"elsewhere it stays", R"({"spec":{"managedFields":1},"metadata":{}})",
       R"({"spec":{"managedFields":1},"metadata":{}})"},
      {"metadata that is not an object stays", R"({"metadata":[1]})", R"({"metadata":[1]})"},
      {"a value that is not an object stays", "[1,2]", "[1,2]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(json::serialize(strip_managed_fields(json::parse(c.input))), c.expected);
  }
}

// Every text is checked against the addressed name "web". Reading comes before the name check: a
// text without metadata reports the missing field, not a changed name. Metadata that has no name
// does pass the reading and is then refused with the same message as a rename.
TEST(EditedText, MustBeOneObjectNamedAsAddressed) {
  struct Case {
    const char* description;
    const char* yaml;
    std::string error;  // empty when the text is accepted; a start of the text when it ends in "..."
  };
  // In the last row the unquoted yes is read as the boolean true, which a label value may not be,
  // although the name is right. The key on is not what the error is about.
  const Case cases[] = {
      {"one object with the addressed name", "kind: ConfigMap\nmetadata:\n  name: web\n", ""},
      {"a namespace and kind of its own are not checked",
       "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n  namespace: other\n", ""},
      {"an empty text reads as null", "", "invalid type: null, expected a JSON object"},
      {"two documents", "metadata:\n  name: web\n---\nmetadata:\n  name: web\n",
       "invalid YAML: deserializing from YAML containing more than one document is not supported"},
      {"a text that is not YAML", "metadata: [\n", "invalid YAML: ..."},
      {"a scalar document", "hello", "invalid type: string \"hello\", expected a JSON object"},
      {"no metadata", "kind: ConfigMap\n", "missing field `metadata`"},
      {"a renamed object", "metadata:\n  name: web2\n", "metadata.name cannot be changed"},
      {"a name differing only in case", "metadata:\n  name: Web\n", "metadata.name cannot be changed"},
      {"no name at all", "metadata:\n  labels: {}\n", "metadata.name cannot be changed"},
      {"a label value read as a boolean", "metadata:\n  name: web\n  labels:\n    on: yes\n",
       "ObjectMeta.labels: invalid type: boolean `true`, expected a string"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto object = object_from_yaml(c.yaml, "web");
    // "invalid YAML: ..." has 17 characters; cutting the last 3 leaves the 14 of "invalid YAML: "
    // as the required start. The rest is the parser's own wording, which the test does not pin
    // down.
    if (c.error.ends_with("...")) {
      ASSERT_FALSE(object);
      EXPECT_TRUE(display_app_error(object.error()).starts_with(c.error.substr(0, c.error.size() - 3)))
          << display_app_error(object.error());
    } else if (c.error.empty()) {
      // An accepted row only shows that the text passes the checks; the content of the resulting
      // object is not compared.
      EXPECT_TRUE(object) << display_app_error(object.error());
    } else {
      EXPECT_APP_ERROR(object, c.error);
    }
  }
}

// The YAML text of an object as the page gets it: the tricky values of a ConfigMap.
TEST(ObjectYaml, TrickyValuesKeepTheirTypeWhenReadBack) {
  struct Case {
    const char* description;
    // A JSON value rather than a text, so that a row can tell the text "1" from the number 1. The
    // writer has to quote the first and leave the second plain.
    json::value value;
    const char* yaml;
  };
  // The block header carries the final line feed: "one\ntwo\n" is written with | which keeps it,
  // and "one\ntwo" with |- which drops the one the block layout adds. Swapping them would change
  // the value on reading back.
  const Case cases[] = {
      {"multi-line text is a literal block", json::object{{"a", "one\ntwo\n"}}, "a: |\n  one\n  two\n"},
      {"multi-line text without final line feed", json::object{{"a", "one\ntwo"}}, "a: |-\n  one\n  two\n"},
      {"texts that look like booleans are quoted", json::object{{"a", "true"}, {"b", "no"}, {"c", "On"}},
       "a: \"true\"\nb: \"no\"\nc: \"On\"\n"},
      {"texts that look like numbers are quoted", json::object{{"a", "1"}, {"b", "0x1F"}, {"c", "1e3"}, {"d", "0644"}},
       "a: \"1\"\nb: \"0x1F\"\nc: \"1e3\"\nd: \"0644\"\n"},
      {"the empty text and null-like texts are quoted", json::object{{"a", ""}, {"b", "null"}, {"c", "~"}},
       "a: \"\"\nb: \"null\"\nc: \"~\"\n"},
      {"a date stays a text", json::object{{"a", "2024-01-01"}}, "a: \"2024-01-01\"\n"},
      {"a text with a colon and blank stays a text", json::object{{"a", "k: v"}}, "a: 'k: v'\n"},
      {"empty maps and lists", json::object{{"a", json::object{}}, {"b", json::array{}}}, "a: {}\nb: []\n"},
      {"unicode as it is", json::object{{"a", "grüße 日本"}}, "a: grüße 日本\n"},
      {"a list under a key at the key's column", json::object{{"a", json::array{"x", 1}}}, "a:\n- x\n- 1\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto text = yaml_write(c.value);
    ASSERT_TRUE(text) << display_app_error(text.error());
    // EXPECT lets the read-back below run even when the layout differs, so a failure shows whether
    // only the style changed or the value too. This text comparison also covers member order,
    // which the value comparison at the end ignores.
    EXPECT_EQ(*text, c.yaml);
    auto back = yaml_read_documents(*text);
    ASSERT_TRUE(back);
    // front() needs at least one document, so the count is asserted first.
    ASSERT_EQ(back->size(), 1u);
    EXPECT_EQ(back->front(), c.value);
  }
}

}  // namespace
}  // namespace qm

namespace qm {
namespace {

// Texts a page user may put in a label, annotation or data value: each must come back from its YAML text as the
// same text, as a member value, a list item and a key.
TEST(ObjectYaml, TextsReadBackAsTheSameTexts) {
  // Roughly grouped: texts resembling numbers, dates, booleans and nulls, then YAML's special
  // leading characters, then blanks, tabs and line breaks, then document markers.
  // "carriage\r\nreturn" is there because a YAML reader turns an unescaped CR LF into a single
  // line feed, so the writer must escape it to get the same text back.
  const char* const texts[] = {
      "1.0",
      ".inf",
      "-.Inf",
      ".NaN",
      "0o17",
      "+1",
      "1_000",
      "0b101",
      "1:20",
      "2024-01-01T00:00:00Z",
      "Yes",
      "OFF",
      "y",
      "N",
      "NULL",
      "~",
      "-",
      "- item",
      "? key",
      "#not a comment",
      "a #b",
      "a: b",
      "[x]",
      "{x}",
      "&anchor",
      "*alias",
      "!tag",
      "|",
      ">",
      "%directive",
      "@at",
      "`tick",
      "'single'",
      "\"double\"",
      " leading",
      "trailing ",
      "tab\there",
      "\ttab first",
      "line\n",
      "two\nlines",
      "trailing space \nnext",
      "\nstarts with a break",
      "ends with breaks\n\n\n",
      "carriage\r\nreturn",
      "  indented\nblock",
      "é",
      "日本語\n二行目",
      "emoji 🙂",
      "\x7f",
      "nul\u0085next",
      "---",
      "...",
      "--- x",
      "... x",
      "=",
      "<<",
  };
  for (const char* text : texts) {
    // The trace shows the text in JSON form, which makes control characters and breaks visible in
    // the failure message.
    SCOPED_TRACE(json::serialize(json::string(text)));
    // The text goes in three places because the rules for a key, a list item and a member value
    // differ. "v" and "l" must not be added to the texts: as keys they would collide with the
    // fixed ones and the object would lose a member.
    const json::value value = json::object{{"v", text}, {"l", json::array{text}}, {text, 1}};
    auto yaml = yaml_write(value);
    ASSERT_TRUE(yaml) << display_app_error(yaml.error());
    auto back = yaml_read_documents(*yaml);
    ASSERT_TRUE(back) << display_app_error(back.error()) << "\n" << *yaml;
    // Texts such as "---" and "..." would split or end the document if written bare, so the
    // document count is checked before the content. How the text is quoted is left open here; only
    // the value has to match.
    ASSERT_EQ(back->size(), 1u) << *yaml;
    EXPECT_EQ(back->front(), value) << *yaml;
  }
}

}  // namespace
}  // namespace qm
