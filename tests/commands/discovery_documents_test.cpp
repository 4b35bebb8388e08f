/*
 * Checks how Kubernetes discovery documents are turned into the list of kinds that can be listed
 * and watched. The aggregated and the plain readers both fill a map of groups keyed by name, and
 * build_kinds picks one version of each group, filters its resources and sorts the result.
 * Captured server answers are used to show that both routes end in the same list. Small
 * handwritten documents then pin down version choice, filtering, replacement and errors.
 */
#include "commands/discovery_documents.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "support/app_error_matchers.hpp"

namespace qm {
namespace {

// The directory comes from a macro set by the build, so the tests find the captures whatever
// directory they are started from.
const std::string realapi_dir = std::string(QM_FIXTURES_DIR) + "/realapi/";

// Reads the bytes unchanged. The function returns a value and so can't stop the test: a missing
// file is recorded as a failure and yields an empty text, which the readers then get to parse.
std::string read_fixture(const std::string& path) {
  std::ifstream in(realapi_dir + path, std::ios::binary);
  EXPECT_TRUE(in) << "missing fixture " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The aggregated form has its own media type with group, version and kind parameters. It is used
// here for the core document, while the other one is read under plain application/json.
constexpr std::string_view aggregated_type = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";

// Both documents are read into the same map: the first adds the named groups and the second the
// core group. A read therefore has to add to what is there and not start over.
DiscoveredGroups aggregated_groups(const std::string& version, const std::string& apis_file) {
  DiscoveredGroups groups;
  EXPECT_TRUE(read_aggregated_discovery("application/json", read_fixture(version + "/discovery/" + apis_file), groups));
  EXPECT_TRUE(
      read_aggregated_discovery(aggregated_type, read_fixture(version + "/discovery/aggregated-api.json"), groups));
  return groups;
}

// Plain discovery replayed from the captured documents, every version of every group as a real fallback asks.
DiscoveredGroups plain_groups(const std::string& version) {
  const std::string dir = version + "/discovery/";
  DiscoveredGroups groups;
  auto list = read_plain_group_list(read_fixture(dir + "legacy-apis.json"));
  EXPECT_TRUE(list);
  if (!list) return groups;
  for (const PlainGroup& plain : *list) {
    // Indexing creates the group under its name. The versions are then appended in the order of
    // the group list, each with the resources from its own document.
    DiscoveredGroup& group = groups[plain.name];
    group.preferred_version = plain.preferred_version;
    for (const std::string& group_version : plain.versions) {
      auto resources =
          read_resource_list(read_fixture(dir + "groupversions/" + plain.name + "_" + group_version + ".json"));
      EXPECT_TRUE(resources) << plain.name << "/" << group_version;
      // A version whose document can't be read is still added, with no resources, so the remaining
      // versions are checked as well.
      group.versions.push_back({group_version, resources ? *resources : std::vector<DiscoveredResource>{}});
    }
  }
  auto core_versions = read_core_versions(read_fixture(dir + "legacy-api.json"));
  EXPECT_TRUE(core_versions);
  if (core_versions) EXPECT_EQ(*core_versions, std::vector<std::string>{"v1"});
  auto core = read_resource_list(read_fixture(dir + "legacy-api-v1.json"));
  EXPECT_TRUE(core);
  if (!core) return groups;
  // The core group is not part of the group list. It is stored under the empty name, with v1 as
  // its preferred and only version.
  groups[""] = DiscoveredGroup{"v1", {{"v1", *core}}};
  return groups;
}

// The result points into the given vector, so it is valid only while that vector lives unchanged.
// It is null when no kind matches. The group is needed too, because Event, for one, can occur in
// two groups.
const KindRef* find_kind(const std::vector<KindRef>& kinds, std::string_view group, std::string_view kind) {
  auto found =
      std::find_if(kinds.begin(), kinds.end(), [&](const KindRef& k) { return k.group == group && k.kind == kind; });
  return found == kinds.end() ? nullptr : &*found;
}

// The index is the distance from the start of the vector's storage, and -1 stands for a kind that
// isn't there.
std::ptrdiff_t position(const std::vector<KindRef>& kinds, std::string_view group, std::string_view kind) {
  const KindRef* found = find_kind(kinds, group, kind);
  return found ? found - kinds.data() : -1;
}

TEST(DiscoveryDocuments, CapturedServersGiveTheSameKindsAggregatedAndPlain) {
  struct Case {
    std::string description;
    std::string version;
    std::string apis_file;
  };
  const Case cases[] = {
      {"v1.36 aggregated v2", "v1.36", "aggregated-apis.json"},
      {"v1.28 aggregated v2", "v1.28", "aggregated-apis.json"},
      {"v1.28 aggregated v2beta1 only", "v1.28", "aggregated-apis-v2beta1-only.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::vector<KindRef> aggregated = build_kinds(aggregated_groups(c.version, c.apis_file));
    std::vector<KindRef> plain = build_kinds(plain_groups(c.version));
    // Compares the whole lists, including order, chosen versions and verbs, so any difference
    // between the two routes shows up here.
    EXPECT_EQ(aggregated, plain);
    // Two empty lists would be equal as well. This lower bound makes sure that the comparison was
    // about real content.
    ASSERT_GT(aggregated.size(), 30u);

    for (const KindRef& kind : aggregated) {
      SCOPED_TRACE(kind.group + "/" + kind.kind);
      EXPECT_NE(std::find(kind.verbs.begin(), kind.verbs.end(), "list"), kind.verbs.end());
      EXPECT_NE(std::find(kind.verbs.begin(), kind.verbs.end(), "watch"), kind.verbs.end());
      EXPECT_EQ(kind.plural.find('/'), std::string::npos);
    }
    // The order is by kind and then by group, both compared by bytes, so kinds of the same name
    // from different groups stand next to each other.
    EXPECT_TRUE(std::is_sorted(aggregated.begin(), aggregated.end(), [](const KindRef& a, const KindRef& b) {
      return std::tie(a.kind, a.group) < std::tie(b.kind, b.group);
    }));

    const KindRef* pod = find_kind(aggregated, "", "Pod");
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(*pod, (KindRef{"",
                             "v1",
                             "Pod",
                             "pods",
                             true,
                             {"create", "delete", "deletecollection", "get", "list", "patch", "update", "watch"}}));
    const KindRef* node = find_kind(aggregated, "", "Node");
    ASSERT_NE(node, nullptr);
    EXPECT_FALSE(node->namespaced);
    // Events are served by two groups, and only the core one is kept, so that they don't appear
    // twice in the list.
    EXPECT_EQ(find_kind(aggregated, "events.k8s.io", "Event"), nullptr);
    EXPECT_NE(find_kind(aggregated, "", "Event"), nullptr);
    EXPECT_EQ(find_kind(aggregated, "", "ComponentStatus"), nullptr) << "get and list without watch";
    EXPECT_EQ(find_kind(aggregated, "", "Binding"), nullptr) << "create only";
    EXPECT_LT(position(aggregated, "", "Endpoints"), position(aggregated, "", "Event"));
    const KindRef* autoscaler = find_kind(aggregated, "autoscaling", "HorizontalPodAutoscaler");
    ASSERT_NE(autoscaler, nullptr);
    EXPECT_EQ(autoscaler->version, "v2");
    const KindRef* widget = find_kind(aggregated, "example.com", "Widget");
    ASSERT_NE(widget, nullptr);
    EXPECT_EQ(widget->version, "v1") << "preferred over v1alpha1";
  }
}

TEST(DiscoveryDocuments, PlainDocumentsAreNotTakenForAggregatedOnes) {
  struct Case {
    std::string description;
    std::string content_type;
    std::string file;
  };
  const Case cases[] = {
      {"a server that no longer serves v2beta1 answers with its group list", "application/json",
       "v1.36/discovery/aggregated-apis-v2beta1-only.json"},
      {"plain /apis", "application/json", "v1.36/discovery/legacy-apis.json"},
      {"plain /api", "application/json", "v1.36/discovery/legacy-api.json"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    DiscoveredGroups groups;
    // The content type is the same plain one under which aggregated documents are accepted
    // elsewhere in these tests, so the body has to decide. The map must stay empty, so that a
    // fallback to plain discovery can start from it.
    EXPECT_FALSE(read_aggregated_discovery(c.content_type, read_fixture(c.file), groups));
    EXPECT_TRUE(groups.empty());
  }
}

TEST(DiscoveryDocuments, AggregatedDocumentRules) {
  // The helpers below nest to form a document: a list holds groups, a group holds versions and a
  // version holds resources. Verbs are passed as raw JSON, so that a case can give any array.
  auto resource = [](std::string plural, std::string kind, std::string verbs) {
    return R"({"resource":")" + plural + R"(","responseKind":{"group":"","version":"","kind":")" + kind +
           R"("},"scope":"Namespaced","verbs":)" + verbs + "}";
  };
  const std::string all = R"(["get","list","watch"])";
  auto list = [](std::string items) { return R"({"kind":"APIGroupDiscoveryList","items":[)" + items + "]}"; };
  auto group = [](std::string name, std::string versions) {
    return R"({"metadata":{"name":")" + name + R"("},"versions":[)" + versions + "]}";
  };
  auto version = [](std::string name, std::string resources) {
    return R"({"version":")" + name + R"(","resources":[)" + resources + "]}";
  };

  struct Case {
    std::string description;
    std::string body;
    std::vector<std::string> expected;  // group/version/kind/plural of every kind, in order
  };
  // In aggregated documents the order of the versions decides: v1beta1 listed before v1 wins, and
  // the Deployment under v1 doesn't appear at all. Verbs are compared by exact case, which is why
  // "LIST" and "WATCH" don't qualify. A repeated group is replaced and not merged, so kind A of
  // the first "g" is gone.
  const Case cases[] = {
      {"the first listed version wins, whatever its priority",
       list(group("apps", version("v1beta1", resource("old", "Old", all)) + "," +
                              version("v1", resource("deployments", "Deployment", all)))),
       {"apps/v1beta1/Old/old"}},
      {"get and list without watch is dropped; list and watch without get is kept",
       list(group("x.example", version("v1", resource("a", "A", R"(["get","list"])") + "," +
                                                 resource("b", "B", R"(["list","watch"])") + "," +
                                                 resource("c", "C", R"(["LIST","WATCH"])")))),
       {"x.example/v1/B/b"}},
      {"same kind in two groups: a.example first; Endpoints before Event",
       list(group("b.example", version("v1", resource("things", "Thing", all))) + "," +
            group("a.example", version("v1", resource("things", "Thing", all) + "," + resource("events", "Event", all) +
                                                 "," + resource("endpoints", "Endpoints", all)))),
       {"a.example/v1/Endpoints/endpoints", "a.example/v1/Event/events", "a.example/v1/Thing/things",
        "b.example/v1/Thing/things"}},
      {"the events.k8s.io Event is dropped, its other kinds stay",
       list(group("events.k8s.io",
                  version("v1", resource("events", "Event", all) + "," + resource("notes", "Note", all)))),
       {"events.k8s.io/v1/Note/notes"}},
      {"a later group of the same name replaces the earlier one",
       list(group("g", version("v1", resource("a", "A", all))) + "," +
            group("g", version("v2", resource("b", "B", all)))),
       {"g/v2/B/b"}},
      {"an item without a name is the core group",
       list(R"({"metadata":{},"versions":[)" + version("v1", resource("pods", "Pod", all)) + "]}"),
       {"/v1/Pod/pods"}},
      {"no items: no groups", R"({"kind":"APIGroupDiscoveryList"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Each case starts with an empty map, because a read adds to the groups that are already
    // there.
    DiscoveredGroups groups;
    ASSERT_TRUE(read_aggregated_discovery("application/json", c.body, groups));
    std::vector<std::string> got;
    for (const KindRef& k : build_kinds(groups))
      got.push_back(k.group + "/" + k.version + "/" + k.kind + "/" + k.plural);
    EXPECT_EQ(got, c.expected);
  }
}

TEST(DiscoveryDocuments, UnreadableDocumentsFail) {
  struct Case {
    std::string description;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"a group without versions",
       R"({"kind":"APIGroupDiscoveryList","items":[{"metadata":{"name":"x.io"},"versions":[]}]})",
       "Error from discovery: Empty Api Group: x.io"},
      {"not JSON", "404 page not found", ""},
      {"verbs not an array",
       R"({"kind":"APIGroupDiscoveryList","items":[{"metadata":{"name":"x"},"versions":[{"version":"v1",)"
       R"("resources":[{"resource":"a","verbs":"list"}]}]}]})",
       "Error deserializing response: `verbs` is not an array"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The map starts with one entry, so that both an added group and a cleared map would be
    // noticed after the failed read.
    DiscoveredGroups groups{{"kept", {}}};
    auto read = read_aggregated_discovery(aggregated_type, c.body, groups);
    ASSERT_FALSE(read);
    // An empty expected text means that only the failure is checked. For input that isn't JSON,
    // the wording depends on the parser.
    if (!c.error.empty()) {
      EXPECT_EQ(display_app_error(read.error()), c.error);
    }
    EXPECT_EQ(groups.size(), 1u) << "a failed answer adds nothing";
  }
  // The plain readers refuse a group without versions in the same way. The core group has no name,
  // so its message ends after the colon and space.
  EXPECT_APP_ERROR(read_plain_group_list(R"({"groups":[{"name":"y.io","versions":[]}]})"),
                   "Error from discovery: Empty Api Group: y.io");
  EXPECT_APP_ERROR(read_core_versions(R"({"kind":"APIVersions","versions":[]})"),
                   "Error from discovery: Empty Api Group: ");
}

TEST(DiscoveryDocuments, PlainGroupWithoutPreferredVersionTakesTheHighestPriority) {
  // All versions get the same resource, so the cases differ only in which version is chosen.
  auto resources = std::vector<DiscoveredResource>{{"things", "Thing", true, {"list", "watch"}}};
  struct Case {
    std::string description;
    std::optional<std::string> preferred;
    std::vector<std::string> versions;
    std::string chosen;  // empty: the group contributes nothing
  };
  // Stability is compared first, then the major number, then the number after beta: of v1beta1,
  // v2beta1 and v1beta2 the winner is v2beta1, since 2 beats 1 before the beta numbers are looked
  // at. Names of another form come after all of these, in byte order. A preferred version that
  // isn't listed has no substitute, so "v3" with only v1 present gives no kinds.
  const Case cases[] = {
      {"stable before beta before alpha", std::nullopt, {"v1alpha1", "v1beta1", "v1"}, "v1"},
      {"higher numbers first", std::nullopt, {"v1beta1", "v2beta1", "v1beta2"}, "v2beta1"},
      {"kube-like versions before any other", std::nullopt, {"foo", "v1alpha1", "bar"}, "v1alpha1"},
      {"others by bytes", std::nullopt, {"foo", "bar"}, "bar"},
      {"the preferred version when named", "v1beta1", {"v1", "v1beta1"}, "v1beta1"},
      {"a preferred version the group does not list", "v3", {"v1"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    DiscoveredGroup group{c.preferred, {}};
    for (const auto& version : c.versions) group.versions.push_back({version, resources});
    auto kinds = build_kinds({{"g", group}});
    if (c.chosen.empty()) {
      EXPECT_TRUE(kinds.empty());
    } else {
      ASSERT_EQ(kinds.size(), 1u);
      EXPECT_EQ(kinds[0].version, c.chosen);
    }
  }
}

TEST(DiscoveryDocuments, PlainResourceListSkipsSubresources) {
  // Three entries become two: the name "pods/log" contains a slash and is left out, though its
  // kind is Pod as well. The entries kept stay in document order, each with its own namespaced
  // flag.
  auto resources =
      read_resource_list(R"({"kind":"APIResourceList","resources":[)"
                         R"({"name":"pods","namespaced":true,"kind":"Pod","verbs":["list","watch"]},)"
                         R"({"name":"pods/log","namespaced":true,"kind":"Pod","verbs":["get"]},)"
                         R"({"name":"nodes","namespaced":false,"kind":"Node","verbs":["list","watch"]}]})");
  ASSERT_TRUE(resources);
  ASSERT_EQ(resources->size(), 2u);
  EXPECT_EQ((*resources)[0].plural, "pods");
  EXPECT_TRUE((*resources)[0].namespaced);
  EXPECT_EQ((*resources)[1].plural, "nodes");
  EXPECT_FALSE((*resources)[1].namespaced);
}

}  // namespace
}  // namespace qm
