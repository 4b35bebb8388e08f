// apply_manifest as the page calls it, against the simulator: the requests each manifest sends (and those it must
// not send), the answer or the error, and the stored objects next to what kubectl's own server-side apply stores.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/fakes.hpp"
#include "state/temp_folder.hpp"
#include "support/core_on_sim.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"

namespace qm {
namespace {

namespace json = boost::json;

// Used both for the check that kubectl exists and for the command itself, so the two cannot
// disagree.
constexpr const char* kubectl_path = "/usr/bin/kubectl";

// The tests share one simulator with two clusters. Cluster 0 takes our applies, and cluster 1
// takes kubectl's for comparison. Stored objects, request logs and switches outlive a single test,
// so each test clears or resets what it depends on.
class ManifestApply : public test::SimSuite {
 protected:
  // GoogleTest runs this once, before the first test of the suite. The namespace demo is created
  // on both clusters because the manifests of both sides write into it.
  static void SetUpTestSuite() {
    start_sim({"--clusters", "2", "--scenario", "empty"});
    for (std::size_t i = 0; i < 2; ++i) put("namespaces", json::object{{"metadata", {{"name", "demo"}}}}, i);
  }

  // One apply_manifest call on a core of its own (so its discovery cache starts empty).
  static std::shared_ptr<app::testing::Recorded> apply(const std::string& yaml, const json::value& default_namespace,
                                                       std::size_t on = 0) {
    // The host and the core end with this call, while the answer is a shared pointer, so callers
    // can still read it afterwards.
    app::testing::FakeHost host;
    test::CoreOnSim core(sim(), host);
    json::object args{{"context", cluster(on)}, {"yaml", yaml}};
    // A null default leaves the argument out altogether instead of sending a JSON null.
    if (!default_namespace.is_null()) args["defaultNamespace"] = default_namespace;
    return core.call("apply_manifest", json::serialize(args));
  }

  // "PATCH path?query" of every write the cluster saw since its log was cleared, with the headers of an apply.
  static std::vector<std::string> writes(std::size_t on = 0) {
    std::vector<std::string> out;
    for (const json::value& entry : sim().request_log(cluster(on))) {
      const json::object& e = entry.as_object();
      // Reads, such as discovery, are left out. Every other method is kept, so an unexpected POST
      // or DELETE would show up in the list and also fail the header checks below.
      if (e.at("method").as_string() == "GET") continue;
      const json::object& headers = e.at("headers").as_object();
      EXPECT_EQ(headers.at("content-type").as_string(), "application/apply-patch+yaml");
      EXPECT_EQ(headers.at("accept").as_string(), "application/json");
      out.push_back(std::string(e.at("method").as_string()) + " " + std::string(e.at("path").as_string()) + "?" +
                    std::string(e.at("query").as_string()));
    }
    return out;
  }

  // The object as the cluster stores it, without what differs between two stores of the same writes.
  static json::value stored(const std::string& path, std::size_t on) {
    kube::Request request;
    request.path = path;
    auto response = test::run(test::client_for(sim().kubeconfig(), cluster(on)).send(std::move(request)));
    EXPECT_TRUE(response.has_value());
    // ASSERT cannot be used in a function that returns a value, so a failed request is recorded by
    // the EXPECT above and null is returned. Two nulls would compare equal in the caller, but the
    // test has failed by then.
    if (!response) return nullptr;
    EXPECT_EQ(response->status, 200u) << response->body;
    json::value object = json::parse(response->body);
    json::object& metadata = object.at("metadata").as_object();
    for (const char* key : {"uid", "resourceVersion", "creationTimestamp"}) metadata.erase(key);
    // if_contains comes first because operator[] would insert a null member when managedFields is
    // absent, and as_array would then throw.
    if (json::array* entries =
            metadata.if_contains("managedFields") ? &metadata["managedFields"].as_array() : nullptr) {
      // Only the time goes; manager, operation and owned fields stay in the comparison, so a
      // difference in field ownership is still noticed.
      for (json::value& entry : *entries) entry.as_object().erase("time");
    }
    return object;
  }
};

// The query every expected write ends with. With force=true the apply takes over fields another
// manager owns instead of failing with a conflict. The manager name has to equal the one
// kubectl_apply passes, or the managedFields of the two clusters would differ.
const std::string q = "?force=true&fieldManager=quillmarsh";

// Each row checks two things separately: the writes that reached the cluster and the answer the
// page got. A rejected row can still have writes, because documents applied before the failure are
// not rolled back.
TEST_F(ManifestApply, EachManifestSendsItsRequestsInOrderAndAnswersOrFails) {
  struct Case {
    const char* description;
    json::object switches;  // the discovery the cluster serves
    std::string yaml;
    json::value default_namespace;
    std::vector<std::string> requests;
    std::string answer;  // the resolved JSON, or the rejection text when `fails`
    bool fails = false;
  };
  // Stops right after "name: ", so a row continues with the name and may add more metadata lines,
  // as in cm + "own\n  namespace: \"\"\n".
  const std::string cm = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: ";
  // The rows fix when each check happens. The whole text is parsed before anything is sent, so a
  // syntax error in the third document stops the first two. Kinds and names are checked document
  // by document, so an unknown kind in the second leaves the first applied. The lookup tells
  // groups apart but not versions: Event of events.k8s.io is refused, while Deployment of
  // apps/v1beta1 is sent to that version's path.
  const Case cases[] = {
      {"several documents in order, the kind lower-cased, the default namespace for a document without one",
       {},
       cm + "settings\ndata:\n  a: \"1\"\n---\napiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: web\n"
            "  namespace: demo\nspec:\n  replicas: 1\n",
       "demo",
       {"PATCH /api/v1/namespaces/demo/configmaps/settings" + q,
        "PATCH /apis/apps/v1/namespaces/demo/deployments/web" + q},
       R"(["configmap/settings","deployment/web"])"},
      {"empty, comment-only and null documents are skipped; no namespace at all is default",
       {},
       "---\n# nothing here\n---\n---\nnull\n---\n" + cm + "plain\n",
       nullptr,
       {"PATCH /api/v1/namespaces/default/configmaps/plain" + q},
       R"(["configmap/plain"])"},
      {"an empty text applies nothing", {}, "", "demo", {}, "[]"},
      {"the document's own namespace wins over the default, even when empty",
       {},
       cm + "own\n  namespace: \"\"\n",
       "demo",
       {"PATCH /api/v1/configmaps/own" + q},
       "404 page not found (Failed to parse error data)",
       true},
      {"cluster-scoped kinds get no namespace segment",
       {},
       "apiVersion: v1\nkind: Namespace\nmetadata:\n  name: team-x\n---\napiVersion: rbac.authorization.k8s.io/v1\n"
       "kind: ClusterRole\nmetadata:\n  name: reader\n  namespace: demo\n",
       "demo",
       {"PATCH /api/v1/namespaces/team-x" + q, "PATCH /apis/rbac.authorization.k8s.io/v1/clusterroles/reader" + q},
       R"(["namespace/team-x","clusterrole/reader"])"},
      {"a kind the cluster does not serve",
       {},
       "apiVersion: example.org/v1\nkind: Gizmo\nmetadata:\n  name: w\n",
       nullptr,
       {},
       "unknown resource type example.org/v1/Gizmo",
       true},
      {"a kind discovery drops (not watchable) is not served either",
       {{"dropVerbs", {{"configmaps", json::array{"watch"}}}}},
       cm + "x\n",
       nullptr,
       {},
       "unknown resource type v1/ConfigMap",
       true},
      {"the Event of events.k8s.io is not in the kind list",
       {},
       "apiVersion: events.k8s.io/v1\nkind: Event\nmetadata:\n  name: e\n",
       "demo",
       {},
       "unknown resource type events.k8s.io/v1/Event",
       true},
      {"the core Event is",
       {},
       "apiVersion: v1\nkind: Event\nmetadata:\n  name: e\ninvolvedObject: {}\n",
       "demo",
       {"PATCH /api/v1/namespaces/demo/events/e" + q},
       R"(["event/e"])"},
      {"no name",
       {},
       "apiVersion: v1\nkind: ConfigMap\nmetadata:\n  labels:\n    a: b\n",
       "demo",
       {},
       "metadata.name is required",
       true},
      {"a document that is not an object", {}, "- a\n- b\n", "demo", {}, "unknown resource type /", true},
      {"a first document applied, the second unknown, the third never looked at",
       {},
       cm + "first\n---\napiVersion: v9\nkind: Gadget\nmetadata:\n  name: g\n---\n" + cm + "third\n",
       "demo",
       {"PATCH /api/v1/namespaces/demo/configmaps/first" + q},
       "unknown resource type v9/Gadget",
       true},
      {"the server refuses the second: the first stays applied, the third is not sent",
       {},
       cm + "one\n---\n" + cm + "Bad_Name\n---\n" + cm + "three\n",
       "demo",
       {"PATCH /api/v1/namespaces/demo/configmaps/one" + q, "PATCH /api/v1/namespaces/demo/configmaps/Bad_Name" + q},
       "ConfigMap \"Bad_Name\" is invalid: metadata.name: Invalid value: \"Bad_Name\": a lowercase RFC 1123 subdomain "
       "must consist of lower case alphanumeric characters, '-' or '.', and must start and end with an alphanumeric "
       "character (e.g. 'example.com', regex used for validation is "
       "'[a-z0-9]([-a-z0-9]*[a-z0-9])?(\\.[a-z0-9]([-a-z0-9]*[a-z0-9])?)*') (Invalid)",
       true},
      {"a syntax error in the last document: nothing is sent",
       {},
       cm + "a\n---\n" + cm + "b\n---\nkey: [unclosed\n",
       "demo",
       {},
       "invalid YAML: ",
       true},
      {"a version the cluster does not serve goes to that version's path; the server's answer decides",
       {},
       "apiVersion: apps/v1beta1\nkind: Deployment\nmetadata:\n  name: old\n",
       "demo",
       {"PATCH /apis/apps/v1beta1/namespaces/demo/deployments/old" + q},
       "404 page not found (Failed to parse error data)",
       true},
      {"no apiVersion: an empty version segment is refused before sending",
       {},
       "kind: ConfigMap\nmetadata:\n  name: c\n",
       "demo",
       {},
       "invalid path segment \"\"",
       true},
      {"two documents naming the same object give two entries",
       {},
       cm + "twice\n---\n" + cm + "twice\n",
       "demo",
       {"PATCH /api/v1/namespaces/demo/configmaps/twice" + q, "PATCH /api/v1/namespaces/demo/configmaps/twice" + q},
       R"(["configmap/twice","configmap/twice"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // An empty dropVerbs undoes what an earlier row set; only then does the row's own switch go
    // in. Without this the dropped watch verb would make ConfigMap unknown in all the later rows.
    sim().set_switches(cluster(), json::object{{"dropVerbs", json::object{}}});
    if (!c.switches.empty()) sim().set_switches(cluster(), c.switches);
    // Cleared just before the call, so that writes() returns this row's requests only.
    sim().clear_request_log(cluster());
    auto answer = apply(c.yaml, c.default_namespace);
    EXPECT_EQ(writes(), c.requests);
    EXPECT_EQ(answer->resolved, !c.fails) << answer->json;
    const std::string got = c.fails ? app::testing::rejection_text(*answer) : answer->json;
    // For the syntax error only the start is compared, since the parser's own words follow it.
    if (c.fails && c.answer == "invalid YAML: ") {
      EXPECT_TRUE(got.starts_with(c.answer)) << got;
    } else {
      EXPECT_EQ(got, c.answer);
    }
  }
  // The loop resets the switches only at the start of a row, so this leaves the shared cluster in
  // its normal state for the next test, whatever the last row set.
  sim().set_switches(cluster(), json::object{{"dropVerbs", json::object{}}});
}

// These values would alter the request path if they were put in as they are: the name x/status
// would lead to .../configmaps/x/status, the status subresource of another object. They are
// refused, not escaped, and the rejection quotes the whole segment.
TEST_F(ManifestApply, UntrustedNamesAndNamespacesThatWouldChangeThePathSendNothing) {
  // Unlike the prefix in the test above, this one ends at "metadata:", because the rows supply the
  // name and the namespace themselves.
  const std::string cm = "apiVersion: v1\nkind: ConfigMap\nmetadata:\n";
  struct Case {
    const char* description;
    std::string metadata;
    std::string rejection;
  };
  const Case cases[] = {
      {"a name reaching a subresource", "  name: x/status\n", "invalid path segment \"x/status\""},
      {"a name that climbs", "  name: \"..\"\n", "invalid path segment \"..\""},
      {"a name with a query", "  name: \"x?dryRun=All\"\n", "invalid path segment \"x?dryRun=All\""},
      {"a name percent-encoding a slash", "  name: a%2Fb\n", "invalid path segment \"a%2Fb\""},
      {"a namespace leading into another", "  name: x\n  namespace: demo/configmaps/y\n",
       "invalid path segment \"demo/configmaps/y\""},
      {"a namespace that climbs", "  name: x\n  namespace: \"..\"\n", "invalid path segment \"..\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    // The first document is fine and is applied; the second sends nothing.
    auto answer = apply(cm + "  name: fine\n---\n" + cm + c.metadata, "demo");
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(app::testing::rejection_text(*answer), c.rejection);
    // Exactly one write, the one for "fine", shows both that the second document sent nothing and
    // that its refusal did not hold back the first.
    EXPECT_EQ(writes(), std::vector<std::string>{"PATCH /api/v1/namespaces/demo/configmaps/fine" + q});
  }
}

// Runs kubectl's server-side apply of `yaml` on the second cluster; its output goes to the failure message.
void kubectl_apply(const test::Sim& sim, const std::string& yaml) {
  // Has to live until kubectl has finished, as the manifest it reads lies in this folder.
  test::TempFolder folder;
  const auto file = folder.write("manifest.yaml", yaml);
  // The flags mirror our own request: --force-conflicts matches force=true and the field manager
  // is the same. 2>&1 is needed because popen only captures standard output, and kubectl's errors
  // should reach the failure message too.
  const std::string command = "KUBECONFIG=" + sim.kubeconfig_path() + " " + kubectl_path + " --context " +
                              sim.cluster(1).name +
                              " apply --server-side --force-conflicts --field-manager=quillmarsh --validate=false -f " +
                              file.string() + " 2>&1";
  std::string output;
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  // A line longer than the buffer arrives in several pieces, which are appended in turn, so
  // nothing is lost.
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe)) output += buffer;
  // pclose waits for the command and returns its exit status, with 0 for success. A failed ASSERT
  // leaves only this helper; the calling test goes on to its comparisons.
  ASSERT_EQ(::pclose(pipe), 0) << output;
}

// Both sides get the same two manifests in the same order, and the stored objects are compared
// after each. The second apply is the telling one, because it has to remove what the first had
// set.
TEST_F(ManifestApply, KubectlAndWeStoreTheSameObjectsForTheSameManifests) {
  // Without kubectl the test fails instead of being skipped, so a missing comparison cannot pass
  // unnoticed.
  ASSERT_EQ(::access(kubectl_path, X_OK), 0) << "kubectl is not installed at " << kubectl_path;
  // Both objects name their namespace, so the result does not depend on which default either side
  // would choose.
  const std::string first =
      "apiVersion: apps/v1\nkind: Deployment\nmetadata:\n  name: shop\n  namespace: demo\n  labels:\n    app: shop\n"
      "spec:\n  replicas: 2\n  selector:\n    matchLabels:\n      app: shop\n  template:\n    metadata:\n      "
      "labels:\n"
      "        app: shop\n    spec:\n      containers:\n      - name: app\n        image: nginx:1\n        ports:\n"
      "        - containerPort: 80\n        env:\n        - name: MODE\n          value: a\n        - name: OLD\n"
      "          value: x\n---\napiVersion: v1\nkind: ConfigMap\nmetadata:\n  name: shop\n  namespace: demo\ndata:\n"
      "  a: \"1\"\n  b: \"2\"\n";
  // The second apply changes the image, drops an env entry and a data key, and adds a label.
  std::string second = first;
  // The edits look for exact pieces of the first manifest. If one is no longer found, replace
  // throws because of the position, so the test stops rather than applying an unchanged manifest
  // twice.
  second.replace(second.find("nginx:1"), 7, "nginx:2");
  const std::string old_entry = "        - name: OLD\n          value: x\n";
  second.replace(second.find(old_entry), old_entry.size(), "");
  second.replace(second.find("  b: \"2\"\n"), 9, "");
  // "app: shop" occurs three times; the following "spec" at the start of a line picks the
  // Deployment's own labels, not the selector's or the template's. The 14 characters replaced are
  // the label line with its line feed, and "spec" itself stays.
  second.replace(second.find("    app: shop\nspec"), 14, "    app: shop\n    tier: web\n");
  for (const std::string& manifest : {first, second}) {
    auto ours = apply(manifest, nullptr, 0);
    ASSERT_TRUE(ours->resolved) << ours->json;
    EXPECT_EQ(ours->json, R"(["deployment/shop","configmap/shop"])");
    kubectl_apply(sim(), manifest);
    for (const char* path :
         {"/apis/apps/v1/namespaces/demo/deployments/shop", "/api/v1/namespaces/demo/configmaps/shop"}) {
      SCOPED_TRACE(path);
      // Compared as text, so member order counts as well as content.
      EXPECT_EQ(json::serialize(stored(path, 0)), json::serialize(stored(path, 1)));
    }
  }
  // And what both stored is the second manifest merged over the first.
  const json::value deployment = stored("/apis/apps/v1/namespaces/demo/deployments/shop", 0);
  // Gives "(absent)" for a path that does not exist. That is not valid JSON, so it cannot be
  // mistaken for a stored value.
  auto at = [](const json::value& value, std::string_view pointer) {
    boost::system::error_code ec;
    const json::value* found = value.find_pointer(pointer, ec);
    return found ? json::serialize(*found) : std::string("(absent)");
  };
  // OLD is gone because server-side apply removes a field its manager had set earlier and now
  // leaves out. The same rule drops the key b from the ConfigMap's data below.
  EXPECT_EQ(at(deployment, "/spec/template/spec/containers/0/env"), R"([{"name":"MODE","value":"a"}])")
      << json::serialize(deployment);
  EXPECT_EQ(at(deployment, "/spec/template/spec/containers/0/image"), R"("nginx:2")");
  EXPECT_EQ(at(deployment, "/metadata/labels"), R"({"app":"shop","tier":"web"})");
  EXPECT_EQ(at(deployment, "/metadata/managedFields/0/operation"), R"("Apply")");
  EXPECT_EQ(at(stored("/api/v1/namespaces/demo/configmaps/shop", 0), "/data"), R"({"a":"1"})");
}

}  // namespace
}  // namespace qm
