// get_object, get_yaml and replace_yaml as the page calls them, against the simulator.
#include <gtest/gtest.h>

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include <string>

#include "app/fakes.hpp"
#include "codec/yaml.hpp"
#include "support/core_on_sim.hpp"
#include "support/sim_suite.hpp"

namespace qm {
namespace {

namespace json = boost::json;

// Checks reading an object as JSON or YAML and writing edited YAML back, from the page's call down
// to the request the simulated server logs. Each test starts from the same seeded config map and a
// cleared log. Helpers build the JSON arguments, run the command and reduce its record to an
// Answer, and requests() then shows which calls reached the cluster, reads included. The replace
// tests depend on the resourceVersion carried inside the YAML, so text has to be loaded before it
// can be edited and sent back.
const char* const configmap_kind = R"(["","v1","ConfigMap","configmaps",true])";
// The final false marks the kind as cluster-scoped, so a namespace in the arguments leaves no
// trace in the path.
const char* const node_kind = R"(["","v1","Node","nodes",false])";

// The object every test starts from: members out of order, a multi-line annotation, a label that looks like a
// boolean, and managed fields.
json::object seeded_configmap() {
  return json::object{
      {"kind", "ConfigMap"},
      {"apiVersion", "v1"},
      {"metadata",
       {{"name", "settings"},
        {"namespace", "default"},
        {"labels", {{"enabled", "true"}, {"app", "web"}}},
        {"annotations", {{"note", "first line\nsecond line\n"}}},
        {"managedFields", json::array{{{"manager", "kubectl-create"},
                                       {"operation", "Update"},
                                       {"fieldsType", "FieldsV1"},
                                       {"fieldsV1", {{"f:data", json::object{}}}}}}}}},
      {"data", {{"b", "2"}, {"a", "1"}, {"C", "3"}}},
  };
}

// A plain copy of the outcome, so that tests can read it without holding the record's lock.
struct Answer {
  bool resolved = false;
  std::string json;  // the resolved value, or the rejection's text
};

// Fixture with one simulator for the suite and a fresh host and core for each test.
class ObjectCommands : public test::SimSuite {
 protected:
  static void SetUpTestSuite() { start_sim({"--scenario", "empty"}); }

  void SetUp() override {
    // Put before the log is cleared, so that no request made by the setup can turn up in
    // requests().
    put("configmaps", seeded_configmap());
    sim().clear_request_log(cluster());
  }

  Answer call(std::string name, const std::string& payload) {
    auto record = app_.call(std::move(name), payload);
    // The record is shared with the code that answers the call, so its fields are read under its
    // mutex and copied out.
    std::lock_guard lock(record->mutex);
    if (record->resolved) return {true, record->json};
    return {false, app::testing::rejection_text(*record)};
  }

  // The arguments of one object, `extra` appended as further members.
  std::string object_args(std::string_view name, std::string_view kind = configmap_kind,
                          std::string_view namespace_json = R"("default")", std::string_view extra = "") {
    // Only the name is escaped here. `kind`, `namespace_json` and `extra` are pasted as they are,
    // so they must already be JSON: "default" with its quotes, or null. `extra` must begin with a
    // comma.
    return R"({"context":")" + cluster() + R"(","kind":)" + std::string(kind) + R"(,"namespace":)" +
           std::string(namespace_json) + R"(,"name":)" + json::serialize(json::string(name)) + std::string(extra) + "}";
  }

  std::string replace_args(std::string_view yaml, std::string_view context = "") {
    std::string args =
        object_args("settings", configmap_kind, R"("default")", R"(,"yaml":)" + json::serialize(json::string(yaml)));
    // The context stands ahead of the kind and the YAML, so the first match is its value, and the
    // same text further on stays untouched.
    if (!context.empty()) args.replace(args.find(cluster()), cluster().size(), context);
    return args;
  }

  // "METHOD path?query" of every request the cluster saw since the last clear.
  std::vector<std::string> requests() {
    std::vector<std::string> out;
    for (const json::value& entry : sim().request_log(cluster())) {
      const json::object& e = entry.as_object();
      std::string line = std::string(e.at("method").as_string()) + " " + std::string(e.at("path").as_string());
      // The question mark is added only for a query that is not empty, so a plain read compares as
      // "GET /api/v1/namespaces/default/configmaps/settings".
      if (!e.at("query").as_string().empty()) line += "?" + std::string(e.at("query").as_string());
      out.push_back(line);
    }
    return out;
  }

  // The YAML text that get_yaml answers, read from its JSON string.
  std::string yaml_of(const Answer& answer) {
    EXPECT_TRUE(answer.resolved) << answer.json;
    // A rejection is plain text that json::parse would throw on. The empty string lets the test go
    // on and fail in its own checks.
    if (!answer.resolved) return "";
    return std::string(json::parse(answer.json).as_string());
  }

  // Must come before app_, which keeps using it and is destroyed first.
  app::testing::FakeHost host_;
  test::CoreOnSim app_{sim(), host_};
};

TEST_F(ObjectCommands, GetObjectAnswersSortedJsonWithoutManagedFields) {
  Answer answer = call("get_object", object_args("settings"));
  ASSERT_TRUE(answer.resolved) << answer.json;
  json::value object = json::parse(answer.json);
  // Keys sort by byte value, so the capital C comes before a and b. The seed has them as b, a, C,
  // which shows that the order is not just carried over.
  EXPECT_EQ(json::serialize(object.at("data")), R"({"C":"3","a":"1","b":"2"})");
  EXPECT_EQ(json::serialize(object.at("metadata").at("labels")), R"({"app":"web","enabled":"true"})");
  EXPECT_FALSE(object.at("metadata").as_object().contains("managedFields"));
  // Sorted at every level: the compact text of the value equals that of its sorted copy, member for member.
  std::vector<std::string> keys;
  for (const auto& member : object.as_object()) keys.emplace_back(member.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"apiVersion", "data", "kind", "metadata"}));
  std::vector<std::string> metadata_keys;
  for (const auto& member : object.at("metadata").as_object()) metadata_keys.emplace_back(member.key());
  // Checked for order only, because the server adds metadata members of its own to the seeded
  // ones.
  EXPECT_TRUE(std::is_sorted(metadata_keys.begin(), metadata_keys.end()));
  EXPECT_EQ(requests(), (std::vector<std::string>{"GET /api/v1/namespaces/default/configmaps/settings"}));
}

TEST_F(ObjectCommands, GetYamlWritesLiteralBlocksAndQuotesTextsThatLookLikeOtherTypes) {
  std::string yaml = yaml_of(call("get_yaml", object_args("settings")));
  // The note ends in exactly one newline, which a plain | block keeps, so no further chomping sign
  // is needed.
  EXPECT_NE(yaml.find("  annotations:\n    note: |\n      first line\n      second line\n"), std::string::npos) << yaml;
  // Without the quotes a YAML reader would take this as a boolean, and writing the text back would
  // change the label's type. The digits under data are quoted for the same reason.
  EXPECT_NE(yaml.find("    enabled: \"true\"\n"), std::string::npos) << yaml;
  EXPECT_TRUE(yaml.starts_with("apiVersion: v1\ndata:\n  C: \"3\"\n  a: \"1\"\n  b: \"2\"\nkind: ConfigMap\n")) << yaml;
  EXPECT_EQ(yaml.find("managedFields"), std::string::npos) << yaml;
  // Read back, the text is the object get_object answers.
  auto documents = yaml_read_documents(yaml);
  ASSERT_TRUE(documents);
  Answer object = call("get_object", object_args("settings"));
  // Comparing the serialized texts checks types and member order along with the values.
  EXPECT_EQ(json::serialize(documents->at(0)), object.json);
}

TEST_F(ObjectCommands, AddressingFollowsTheKindAndNamespace) {
  struct Case {
    const char* description;
    std::string args;
    std::string request;
  };
  // An empty and a null namespace lead to the same path, without a namespaces part. For the node,
  // "default" is given but does not appear.
  const Case cases[] = {
      {"a cluster-scoped kind ignores the namespace", object_args("node-x", node_kind, R"("default")"),
       "GET /api/v1/nodes/node-x"},
      {"a namespaced kind with an empty namespace is addressed cluster-wide",
       object_args("settings", configmap_kind, R"("")"), "GET /api/v1/configmaps/settings"},
      {"a namespaced kind with a null namespace likewise", object_args("settings", configmap_kind, "null"),
       "GET /api/v1/configmaps/settings"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    // The answer is ignored: only the address matters here, and the request is logged whether or
    // not such an object exists.
    call("get_object", c.args);
    EXPECT_EQ(requests(), std::vector<std::string>{c.request});
  }
}

TEST_F(ObjectCommands, FailuresAnswerWithTheirDisplayText) {
  struct Case {
    const char* description;
    const char* command;
    std::string args;
    std::string text;
    bool sent;  // whether the cluster saw a request
  };
  // An empty text means that the wording is left open and the rejection only has to say something.
  // The name ../secrets/x must be stopped before sending, since its slashes would turn the path
  // towards another resource.
  const Case cases[] = {
      {"a missing object", "get_object", object_args("nope"), R"(configmaps "nope" not found (NotFound))", true},
      {"a missing object as YAML", "get_yaml", object_args("nope"), R"(configmaps "nope" not found (NotFound))", true},
      {"an empty name is refused before sending", "get_object", object_args(""), "", false},
      {"a name that would leave the path is refused", "get_yaml", object_args("../secrets/x"), "", false},
      {"an unknown context", "get_object",
       R"({"context":"no-such-context","kind":)" + std::string(configmap_kind) + R"(,"name":"settings"})", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    Answer answer = call(c.command, c.args);
    EXPECT_FALSE(answer.resolved);
    if (!c.text.empty()) EXPECT_EQ(answer.json, c.text);
    EXPECT_FALSE(answer.json.empty());
    EXPECT_EQ(requests().size(), c.sent ? 1u : 0u);
  }
}

TEST_F(ObjectCommands, ReplaceRoundTripChangesALabelAndAStaleTextIsRefused) {
  // Kept unchanged beside the edited copy, because its old resourceVersion is needed for the stale
  // write at the end.
  std::string loaded = yaml_of(call("get_yaml", object_args("settings")));
  std::string edited = loaded;
  const std::string label = "    app: web\n";
  ASSERT_NE(edited.find(label), std::string::npos) << edited;
  edited.replace(edited.find(label), label.size(), "    app: shop\n");
  // Drops the GET of the load, so that the list below holds the PUT alone.
  sim().clear_request_log(cluster());

  std::string stored = yaml_of(call("replace_yaml", replace_args(edited)));
  EXPECT_NE(stored.find("    app: shop\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("managedFields"), std::string::npos) << stored;
  EXPECT_NE(stored, edited);  // the stored object has a new resourceVersion
  // Exactly one request: the YAML returned comes from the PUT's own answer, with no read after it.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"PUT /api/v1/namespaces/default/configmaps/settings?fieldManager=quillmarsh"}));
  json::array log = sim().request_log(cluster());
  // The page hands over YAML, but the object travels to the server as JSON.
  EXPECT_EQ(log.at(0).at("headers").at("content-type"), "application/json");

  Answer reread = call("get_object", object_args("settings"));
  EXPECT_EQ(json::parse(reread.json).at("metadata").at("labels").at("app"), "shop");

  // The text loaded before the change carries the old resourceVersion.
  Answer stale = call("replace_yaml", replace_args(loaded));
  EXPECT_FALSE(stale.resolved);
  // The first replace moved the stored resourceVersion on, so the server refuses the older one and
  // the edit to shop is not lost.
  EXPECT_EQ(stale.json,
            "Operation cannot be fulfilled on configmaps \"settings\": the object has been modified; please apply "
            "your changes to the latest version and try again (Conflict)");
}

TEST_F(ObjectCommands, ReplaceRefusesTextsBeforeAnyRequest) {
  struct Case {
    const char* description;
    std::string yaml;
    std::string context;  // empty: the simulator's cluster
    std::string text;     // the whole text, or its start when it ends in "..."
  };
  // An empty text reads as null, hence its message. The last case has two faults, a changed name
  // and an unknown context, and the answer names the first: the text is checked before the context
  // is looked up.
  const Case cases[] = {
      {"text that is not YAML", "metadata: [\n  name", "", "invalid YAML: ..."},
      {"two documents", "metadata:\n  name: settings\n---\nmetadata:\n  name: settings\n", "",
       "invalid YAML: deserializing from YAML containing more than one document is not supported"},
      {"an empty text", "", "", "invalid type: null, expected a JSON object"},
      {"a list", "- a\n", "", "invalid type: sequence, expected a JSON object"},
      {"no metadata", "kind: ConfigMap\ndata: {}\n", "", "missing field `metadata`"},
      {"a renamed object", "kind: ConfigMap\nmetadata:\n  name: other\n", "", "metadata.name cannot be changed"},
      {"a renamed object on a context without a cluster", "metadata:\n  name: other\n", "no-such-context",
       "metadata.name cannot be changed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    Answer answer = call("replace_yaml", replace_args(c.yaml, c.context));
    EXPECT_FALSE(answer.resolved);
    if (c.text.ends_with("...")) {
      // Cuts the three dots off, so "invalid YAML: ..." asks only for the start "invalid YAML: "
      // and leaves the parser's detail open.
      EXPECT_TRUE(answer.json.starts_with(c.text.substr(0, c.text.size() - 3))) << answer.json;
    } else {
      EXPECT_EQ(answer.json, c.text);
    }
    EXPECT_TRUE(requests().empty());
  }
}

// The path comes from the arguments, never from the text: a text naming another namespace is sent as it is and
// the server refuses it.
TEST_F(ObjectCommands, ReplaceSendsTheTextToTheArgumentsPath) {
  // The name agrees with the arguments, so the check for a renamed object lets the text through.
  // The differing namespace is not compared on this side.
  Answer answer =
      call("replace_yaml",
           replace_args("apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: settings\n  namespace: other\n"));
  EXPECT_FALSE(answer.resolved);
  EXPECT_EQ(answer.json,
            "the namespace of the provided object does not match the namespace sent on the request (BadRequest)");
  // The PUT went to default, the namespace of the arguments, although the text says other.
  EXPECT_EQ(requests(),
            (std::vector<std::string>{"PUT /api/v1/namespaces/default/configmaps/settings?fieldManager=quillmarsh"}));
}

}  // namespace
}  // namespace qm
