/*
 * Checks how a Kubernetes kind and an optional namespace become a REST collection path, and which
 * inputs are refused. The client comes from a default configuration and no server is started here.
 * The first test compares the api version and path that api_for_kind gives, the second compares
 * the exact error text. Both then call object_path on a returned value, which adds one object name
 * to the collection path and checks that name by itself.
 */
#include "commands/api_for_kind.hpp"

#include <gtest/gtest.h>

#include "support/app_error_matchers.hpp"

namespace qm {
namespace {

TEST(ApiForKind, PathsOfKindsAndNamespaces) {
  auto client = kube::build_client(kube::ClientConfig{});
  ASSERT_TRUE(client);
  // The values are positional: group, version, kind, plural, namespaced and verbs. An empty group
  // is the core group, whose path begins with /api/v1 instead of /apis/apps/v1.
  const KindRef pods{"", "v1", "Pod", "pods", true, {}};
  const KindRef nodes{"", "v1", "Node", "nodes", false, {}};
  const KindRef deployments{"apps", "v1", "Deployment", "deployments", true, {}};
  struct Case {
    std::string description;
    KindRef kind;
    std::optional<std::string_view> namespace_name;
    std::string api_version;
    std::string collection;
  };
  const Case cases[] = {
      {"core kind in a namespace", pods, "default", "v1", "/api/v1/namespaces/default/pods"},
      {"core kind without a namespace: all namespaces", pods, std::nullopt, "v1", "/api/v1/pods"},
      {"an empty namespace counts as none", pods, "", "v1", "/api/v1/pods"},
      {"a group kind of all namespaces", deployments, std::nullopt, "apps/v1", "/apis/apps/v1/deployments"},
      {"a group kind in a namespace", deployments, "web", "apps/v1", "/apis/apps/v1/namespaces/web/deployments"},
      {"a cluster-scoped kind ignores the namespace, however it reads", nodes, "../x", "v1", "/api/v1/nodes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto api = api_for_kind(*client, c.kind, c.namespace_name);
    ASSERT_TRUE(api) << display_app_error(api.error());
    EXPECT_EQ(api->api_version, c.api_version);
    EXPECT_EQ(api->collection_path, c.collection);
  }
  auto node = api_for_kind(*client, nodes, std::nullopt);
  ASSERT_TRUE(node);
  EXPECT_EQ(*node->object_path("node-1"), "/api/v1/nodes/node-1");
}

TEST(ApiForKind, SegmentsThatWouldChangeThePathAreRefused) {
  auto client = kube::build_client(kube::ClientConfig{});
  ASSERT_TRUE(client);
  struct Case {
    std::string description;
    KindRef kind;
    std::optional<std::string_view> namespace_name;
    std::string error;
  };
  const Case cases[] = {
      {"a subresource as the plural",
       {"", "v1", "Pod", "pods/log", true, {}},
       "web",
       "invalid path segment \"pods/log\""},
      {"an empty plural", {"", "v1", "Pod", "", true, {}}, "web", "invalid path segment \"\""},
      {"a namespace that climbs", {"", "v1", "Pod", "pods", true, {}}, "..", "invalid path segment \"..\""},
      {"a namespace with an escaped slash",
       {"", "v1", "Pod", "pods", true, {}},
       "a%2Fb",
       "invalid path segment \"a%2Fb\""},
      {"a group with a query", {"x?y", "v1", "X", "xs", false, {}}, std::nullopt, "invalid path segment \"x?y\""},
      {"a version with a fragment", {"", "v1#", "Pod", "pods", true, {}}, std::nullopt, "invalid path segment \"v1#\""},
      {"a control character", {"", "v1", "Pod", "pods", true, {}}, "a\nb", "invalid path segment \"a\\x0ab\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // The error quotes the refused segment with control characters escaped: the newline in "a\nb"
    // is reported as the four characters \x0a.
    EXPECT_APP_ERROR(api_for_kind(*client, c.kind, c.namespace_name), c.error);
  }
  // This collection is valid, so the two errors below can come only from the object name, which is
  // checked when object_path is called.
  auto pods = api_for_kind(*client, {"", "v1", "Pod", "pods", true, {}}, "web");
  ASSERT_TRUE(pods);
  EXPECT_APP_ERROR(pods->object_path("a/b"), "invalid path segment \"a/b\"");
  EXPECT_APP_ERROR(pods->object_path(""), "invalid path segment \"\"");
}

}  // namespace
}  // namespace qm
