// A pod list page read for the pod-spec cache: the fields kept, members of the wrong type, members named twice,
// elements that are no objects, the continue token, and bodies that are not JSON.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "error/app_error.hpp"
#include "metrics/pod_list_page.hpp"

namespace qm::metrics {
namespace {

// Feeds JSON texts to read_pod_list_page and compares the keys, pod entries and continue token
// that come back. One test checks a well-formed page field by field, one runs a table of valid
// JSON with wrong types and repeated members that must still be read, and one compares the full
// error text for bodies that are not JSON. The tests share no state, so each can run alone. In the
// two tables SCOPED_TRACE names the row a failed check belongs to.
TEST(PodListPage, KeepsWhatTheCacheNeedsOfEveryPod) {
  const char* page = R"({"kind":"PodList","apiVersion":"v1","metadata":{"resourceVersion":"9","continue":"tok-2",
    "remainingItemCount":734},"items":[
    {"metadata":{"name":"web","namespace":"shop","managedFields":[{"manager":"kubectl","fieldsV1":{"f:spec":{}}}]},
     "spec":{"nodeName":"node-1","initContainers":[{"name":"init","resources":{"requests":{"cpu":"5"}}}],
       "containers":[{"name":"app","image":"x","resources":{"requests":{"cpu":"100m","memory":"64Mi"},
                                                            "limits":{"cpu":"500m","memory":"256Mi"}}},
                     {"name":"side"}]},
     "status":{"phase":"Running","containerStatuses":[{"name":"app"}]}},
    {"metadata":{"name":"done","namespace":"jobs"},"spec":{"containers":[]},"status":{"phase":"Succeeded"}},
    {"metadata":{"name":"gone","namespace":"jobs"},"status":{"phase":"Failed"}},
    {"metadata":{"name":"odd","namespace":"x"},"spec":{"nodeName":7,"containers":{"name":"no-array"}},"status":{"phase":"failed"}}
  ]})";
  auto read = read_pod_list_page(page);
  ASSERT_TRUE(read) << display_app_error(read.error());
  EXPECT_EQ(read->continue_token, "tok-2");
  ASSERT_EQ(read->pods.size(), 4u);

  // The binding refers into the vector held by the result, so it is good only while that result
  // lives unchanged.
  const auto& [web_key, web] = read->pods[0];
  EXPECT_EQ(web_key, (PodKey{"shop", "web"}));
  EXPECT_EQ(web.node_name, "node-1");
  EXPECT_TRUE(web.active);
  ASSERT_EQ(web.containers.size(), 2u) << "init containers are not read";
  // The order is name, CPU request, memory request, CPU limit, memory limit. "100m" is 100 / 1000
  // = 0.1 cores and "64Mi" is 64 * 1,048,576 = 67,108,864 bytes; "500m" and "256Mi" give 0.5 and
  // 268,435,456.
  EXPECT_EQ(web.containers[0], (ContainerResources{"app", 0.1, 67108864.0, 0.5, 268435456.0}));
  // A missing request reads as 0 but a missing limit as no value, so that a container without a
  // limit differs from one limited to zero.
  EXPECT_EQ(web.containers[1], (ContainerResources{"side", 0, 0, std::nullopt, std::nullopt}));

  EXPECT_FALSE(read->pods[1].second.active) << "Succeeded";
  EXPECT_TRUE(read->pods[1].second.containers.empty());
  EXPECT_FALSE(read->pods[2].second.active) << "Failed";
  // This pod has no spec member at all, yet it is kept with its key and phase.
  EXPECT_FALSE(read->pods[2].second.node_name);
  const PodSpecEntry& odd = read->pods[3].second;
  EXPECT_TRUE(odd.active) << "phases are compared exactly";
  EXPECT_FALSE(odd.node_name) << "a node name that is no text is none";
  EXPECT_TRUE(odd.containers.empty()) << "containers that is no array is none";
}

TEST(PodListPage, OddPagesReadAsTheirJsonSays) {
  struct Case {
    const char* description;
    std::string page;
    std::vector<std::pair<PodKey, PodSpecEntry>> pods;
    std::string continue_token;
  };
  // What an element without spec and status must give: no containers, no node name, and active,
  // since no phase says that the pod has ended.
  const PodSpecEntry empty;
  PodSpecEntry limited;
  // Expected for the row with repeated members: the second containers list replaces the first, so
  // the name "x" is gone and only the CPU limit "2" remains. The later null likewise removes the
  // node name "n1".
  limited.containers = {{"", 0, 0, 2.0, std::nullopt}};
  const Case cases[] = {
      {"no items", R"({"metadata":{"continue":""}})", {}, ""},
      {"items that is no array", R"({"items":{"a":1}})", {}, ""},
      {"a page that is an array", R"([{"metadata":{"name":"x"}}])", {}, ""},
      {"a continue token that is no text", R"({"metadata":{"continue":5},"items":[]})", {}, ""},
      {"elements that are no objects are pods without key or containers",
       R"({"items":[1,"two",[3],null]})",
       {{{}, empty}, {{}, empty}, {{}, empty}, {{}, empty}},
       ""},
      {"a container element that is no object",
       R"({"items":[{"spec":{"containers":[5]}}]})",
       {{{}, PodSpecEntry{{ContainerResources{}}, std::nullopt, true}}},
       ""},
      {"a member named twice counts by the last one, whatever its type",
       R"({"items":[{"metadata":{"name":"a","name":"b","namespace":"n","namespace":3},
                     "spec":{"containers":[{"name":"x"}],"containers":[{"resources":{"limits":{"cpu":"2"}}}],
                             "nodeName":"n1","nodeName":null},
                     "status":{"phase":"Failed"},"status":{"phase":"Running"}}],
          "metadata":{"continue":"a"},"metadata":{"continue":"b"}})",
       {{{"", "b"}, limited}},
       "b"},
      {"items named twice: the last list", R"({"items":[{"metadata":{"name":"first"}}],"items":[]})", {}, ""},
      {"quantities that do not read are missing",
       R"({"items":[{"spec":{"containers":[
          {"resources":{"requests":{"cpu":"lots","memory":1},"limits":{"cpu":"1M","memory":"2Gi"}}}]}}]})",
       {{{}, PodSpecEntry{{ContainerResources{"", 0, 0, std::nullopt, 2147483648.0}}, std::nullopt, true}}},
       ""},
      {"escaped texts and long strings are read whole",
       "{\"items\":[{\"metadata\":{\"name\":\"a\\u0062c\",\"namespace\":\"" + std::string(5000, 'n') + "\"}}]}",
       {{{std::string(5000, 'n'), "abc"}, empty}},
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto read = read_pod_list_page(c.page);
    // A failed read ends the test here, because the checks below look inside the result.
    ASSERT_TRUE(read) << display_app_error(read.error());
    EXPECT_EQ(read->pods, c.pods);
    EXPECT_EQ(read->continue_token, c.continue_token);
  }
}

TEST(PodListPage, ABodyThatIsNotJsonIsTheReadersError) {
  struct Case {
    const char* description;
    std::string body;
    std::string error;
  };
  // The column counts the characters up to the error: the cut body is 22 characters long, the "x"
  // after "{} " is the fourth, and an empty body stops at column 0.
  const Case cases[] = {
      {"cut in the middle", R"({"items":[{"metadata":)",
       "Error deserializing response: unexpected end of JSON at line 1 column 22"},
      {"trailing text", R"({} x)", "Error deserializing response: trailing characters at line 1 column 4"},
      {"the empty body", "", "Error deserializing response: unexpected end of JSON at line 1 column 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto read = read_pod_list_page(c.body);
    ASSERT_FALSE(read);
    EXPECT_EQ(display_app_error(read.error()), c.error);
  }
}

}  // namespace
}  // namespace qm::metrics
