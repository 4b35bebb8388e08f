// The page of the namespace list that a large table is read by: the collection path of each namespace, and the
// names that make the table fall back to one list rather than build a path from them.
#include <gtest/gtest.h>

#include <boost/json.hpp>

#include "kube/request.hpp"
#include "table/namespace_lists.hpp"

namespace {

// Checks the name before building a path from it, so a name like "a/b" comes back as the segment
// error and never reaches resource_path. read_namespace_page gets this function as its callback
// and calls on it for the names in the answer.
qm::Result<std::string> pods_in(std::string_view name) {
  if (auto segment = qm::kube::checked_segment(name); !segment) return segment.error();
  return qm::kube::resource_path("", "v1", "pods", name);
}

TEST(NamespacePage, PathsOfEveryNamespaceOrNoneWhenANameCannotBeOne) {
  struct Case {
    const char* description;
    const char* answer;
    // No value means the whole page must be refused, even if one name alone is bad. An empty
    // vector is different: a valid page of a cluster that lists no namespaces.
    std::optional<std::vector<std::string>> paths;
    // An empty "continue" in the answer is expected as no value, the same as a missing one, so a
    // caller need not test for an empty token.
    std::optional<std::string> continue_token;
  };
  using Paths = std::vector<std::string>;
  const Case cases[] = {
      {"a page with a continue token",
       R"({"metadata":{"continue":"tok+/="},"items":[{"metadata":{"name":"default"}},{"metadata":{"name":"team-a"}}]})",
       Paths{"/api/v1/namespaces/default/pods", "/api/v1/namespaces/team-a/pods"}, "tok+/="},
      {"the last page", R"({"metadata":{"continue":""},"items":[{"metadata":{"name":"x"}}]})",
       Paths{"/api/v1/namespaces/x/pods"}, std::nullopt},
      {"no namespaces at all", R"({"metadata":{},"items":[]})", Paths{}, std::nullopt},
      {"a name with a slash", R"({"items":[{"metadata":{"name":"a/b"}}]})", std::nullopt, std::nullopt},
      {"a name that climbs", R"({"items":[{"metadata":{"name":".."}}]})", std::nullopt, std::nullopt},
      {"an escaped name", R"({"items":[{"metadata":{"name":"a%2Fb"}}]})", std::nullopt, std::nullopt},
      {"an empty name", R"({"items":[{"metadata":{"name":""}}]})", std::nullopt, std::nullopt},
      {"an item without a name", R"({"items":[{"metadata":{}}]})", std::nullopt, std::nullopt},
      {"a name that is no text", R"({"items":[{"metadata":{"name":7}}]})", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto page = qm::table::read_namespace_page(boost::json::parse(c.answer), pods_in);
    // Both sides have a value or neither has, which makes the dereference of c.paths below valid.
    ASSERT_EQ(page.has_value(), c.paths.has_value());
    if (!page) continue;
    EXPECT_EQ(page->paths, *c.paths);
    EXPECT_EQ(page->continue_token, c.continue_token);
  }
}

TEST(NamespacePage, RemainingItemCountIsReadOnlyAsAWholeNumber) {
  struct Case {
    const char* answer;
    std::optional<std::int64_t> count;
  };
  // A missing count, a text, a fraction (12.5) and a number beyond 64 bits (1e40) all give no
  // value, while 0 stays a real count and is not taken for a missing one.
  const Case cases[] = {
      {R"({"metadata":{"remainingItemCount":49500}})", 49500},
      {R"({"metadata":{"remainingItemCount":0}})", 0},
      {R"({"metadata":{}})", std::nullopt},
      {R"({"metadata":{"remainingItemCount":"49500"}})", std::nullopt},
      {R"({"metadata":{"remainingItemCount":1e40}})", std::nullopt},
      {R"({"metadata":{"remainingItemCount":12.5}})", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    EXPECT_EQ(qm::table::remaining_item_count_of(boost::json::parse(c.answer)), c.count);
  }
}

}  // namespace
