/*
 * Checks how the path and query of an API request are put together, by direct calls without a
 * server. Query values are form-encoded, so they may hold any bytes, whereas path segments are
 * refused rather than escaped when they could alter the path. The resource path applies that
 * refusal to its parts.
 */
#include "kube/request.hpp"

#include <gtest/gtest.h>

#include "error/app_error.hpp"

namespace {

// The asterisk stays and the tilde is escaped, as in HTML form encoding; RFC 3986 treats both the
// other way round.
TEST(Query, FormEncodesEveryByteOutsideTheUnreservedSet) {
  struct {
    const char* description;
    std::string key, value, encoded;
  } cases[] = {
      {"unreserved characters stay", "labelSelector", "AZaz09*-._", "labelSelector=AZaz09*-._"},
      {"a space becomes plus", "fieldSelector", "a b", "fieldSelector=a+b"},
      {"selector operators are escaped", "labelSelector", "app in (a,b),tier!=x",
       "labelSelector=app+in+%28a%2Cb%29%2Ctier%21%3Dx"},
      {"plus, slash, tilde and equals are escaped", "k", "+/~=", "k=%2B%2F%7E%3D"},
      {"UTF-8 bytes are escaped one by one", "k", "\xc3\xa9", "k=%C3%A9"},
      {"an empty value keeps its equals sign", "continue", "", "continue="},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    qm::kube::Query q;
    q.add(c.key, c.value);
    EXPECT_EQ(q.encoded(), c.encoded);
  }
  qm::kube::Query both;
  // `add` can be chained, and pairs keep the order in which they were added.
  both.add("limit", "500").add("watch", "true");
  EXPECT_EQ(both.encoded(), "limit=500&watch=true");
}

// The percent sign is refused because a server could decode "a%2Fb" into two segments.
TEST(PathSegment, RefusesSegmentsThatWouldChangeThePath) {
  struct {
    const char* description;
    std::string segment;
    bool accepted;
  } cases[] = {
      {"a plain name", "nginx-7d4b9c", true},
      {"dots inside a name", "my.app.v1", true},
      {"a colon", "system:node", true},
      {"empty", "", false},
      {"a dot", ".", false},
      {"two dots", "..", false},
      {"a slash", "a/b", false},
      {"a question mark", "a?b", false},
      {"a hash", "a#b", false},
      {"a percent sign", "a%2Fb", false},
      {"a line feed", "a\nb", false},
      {"a delete character", "a\x7f", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::kube::checked_segment(c.segment).has_value(), c.accepted);
  }
  auto refused = qm::kube::checked_segment("a\nb");
  ASSERT_FALSE(refused.has_value());
  // The line feed is shown as \x0a, which keeps the message on one line.
  EXPECT_EQ(qm::display_app_error(refused.error()), "invalid path segment \"a\\x0ab\"");
}

TEST(ResourcePath, BuildsCoreAndGroupPaths) {
  // An empty group selects "/api"; a named one goes under "/apis".
  EXPECT_EQ(*qm::kube::resource_path("", "v1", "pods", "default", "web-0"), "/api/v1/namespaces/default/pods/web-0");
  EXPECT_EQ(*qm::kube::resource_path("apps", "v1", "deployments"), "/apis/apps/v1/deployments");
  // An empty namespace drops the "namespaces" part altogether.
  EXPECT_EQ(*qm::kube::resource_path("", "v1", "nodes", "", "node-1"), "/api/v1/nodes/node-1");
  EXPECT_FALSE(qm::kube::resource_path("", "v1", "pods", "..", "x").has_value());
  EXPECT_FALSE(qm::kube::resource_path("apps/v1", "v1", "deployments").has_value());
}

}  // namespace
