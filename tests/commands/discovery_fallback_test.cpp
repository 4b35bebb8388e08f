// The order of the two discoveries, on documents served by a stand-in of the server's discovery endpoints.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <map>

#include "commands/discovery.hpp"
#include "kube/errors.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"

namespace qm {
namespace {

namespace net = boost::asio;

// The parameters after the media type mark an answer as an aggregated list. The plain documents in
// this file carry bare "application/json", so the two forms differ in content type as well as in
// body.
constexpr std::string_view aggregated_type = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";

std::string aggregated_group(std::string name, std::string kind, std::string plural) {
  return R"({"metadata":{"name":")" + name + R"("},"versions":[{"version":"v1","resources":[{"resource":")" + plural +
         R"(","responseKind":{"kind":")" + kind + R"("},"scope":"Namespaced","verbs":["list","watch"]}]}]})";
}

// The document names no group, so the "plain.example" in the expected kinds has to come from the
// group list or the path asked.
std::string resource_list(std::string kind, std::string plural) {
  return R"({"kind":"APIResourceList","resources":[{"name":")" + plural + R"(","namespaced":true,"kind":")" + kind +
         R"(","verbs":["list","watch"]}]})";
}

// Answers GET requests from a table keyed by (path, aggregated); a missing entry is a 503 of the server.
struct Documents {
  std::map<std::pair<std::string, bool>, kube::Response> answers;
  std::vector<std::string> asked;

  // The returned function holds a pointer to this object, and the coroutine reads it through the
  // function object. Both have to live until the discovery has finished.
  DiscoveryFetch fetch() {
    return [this](std::string path, bool aggregated) -> net::awaitable<Result<kube::Response>> {
      // Recorded before the lookup, so a request answered with 503 appears in `asked` too.
      asked.push_back(path + (aggregated ? " aggregated" : ""));
      auto found = answers.find({path, aggregated});
      if (found == answers.end())
        co_return kube::status_error(503,
                                     R"({"kind":"Status","message":"down","reason":"ServiceUnavailable","code":503})");
      co_return found->second;
    };
  }
};

// No entry here is keyed as aggregated, so each aggregated request gets a 503 unless a test adds
// an answer for it.
Documents plain_server() {
  Documents docs;
  docs.answers[{"/apis", false}] = {
      200, "application/json",
      R"({"kind":"APIGroupList","groups":[{"name":"plain.example",)"
      R"("versions":[{"groupVersion":"plain.example/v1","version":"v1"}],"preferredVersion":{"version":"v1"}}]})"};
  docs.answers[{"/apis/plain.example/v1", false}] = {200, "application/json", resource_list("Plain", "plains")};
  docs.answers[{"/api", false}] = {200, "application/json", R"({"kind":"APIVersions","versions":["v1"]})"};
  docs.answers[{"/api/v1", false}] = {200, "application/json", resource_list("Pod", "pods")};
  return docs;
}

// Reads the list without a check, so callers assert success first. The core group has an empty
// name, which turns its Pod into "/Pod".
std::vector<std::string> kinds_of(const Result<std::vector<KindRef>>& kinds) {
  std::vector<std::string> out;
  for (const KindRef& k : *kinds) out.push_back(k.group + "/" + k.kind);
  return out;
}

TEST(DiscoveryFallback, AggregatedCoreFailureDropsWhatTheAggregatedGroupsGave) {
  Documents docs = plain_server();
  docs.answers[{"/apis", true}] = {
      200, std::string(aggregated_type),
      R"({"kind":"APIGroupDiscoveryList","items":[)" + aggregated_group("only.aggregated", "Ghost", "ghosts") + "]}"};
  // "/api" aggregated is missing: the server fails it.
  auto kinds = test::run(discover_with(docs.fetch()));
  ASSERT_TRUE(kinds) << display_app_error(kinds.error());
  // Ghost came with the successful aggregated "/apis" answer. Its absence shows that the two forms
  // are not merged after one half fails.
  EXPECT_EQ(kinds_of(kinds), (std::vector<std::string>{"plain.example/Plain", "/Pod"}));
  EXPECT_EQ(docs.asked, (std::vector<std::string>{"/apis aggregated", "/api aggregated", "/apis",
                                                  "/apis/plain.example/v1", "/api", "/api/v1"}));
}

TEST(DiscoveryFallback, PlainDiscoveryFailures) {
  struct Case {
    std::string description;
    // An empty pair is {"", false}, which matches no answer, so erasing it leaves the table whole.
    std::pair<std::string, bool> remove;  // this answer is missing (a 503)
    std::string bad_group;                // a group name served in the plain list
    std::string error;
  };
  const Case cases[] = {
      {"a group version fails", {"/apis/plain.example/v1", false}, "", "down (ServiceUnavailable)"},
      {"the core versions fail", {"/api", false}, "", "down (ServiceUnavailable)"},
      {"a group name that would change the path", {}, "evil/../x", "invalid path segment \"evil/../x\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    Documents docs = plain_server();
    docs.answers.erase(c.remove);
    // Replaces just the body, keeping status 200 and the content type: the error must come from
    // the group name, not from a failed request.
    if (!c.bad_group.empty()) {
      docs.answers[{"/apis", false}].body =
          R"({"kind":"APIGroupList","groups":[{"name":")" + c.bad_group + R"(","versions":[{"version":"v1"}]}]})";
    }
    EXPECT_APP_ERROR(test::run(discover_with(docs.fetch())), c.error);
  }
}

}  // namespace
}  // namespace qm
