// Discovery and the namespace list against the simulator, read through its request log.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cstdlib>
#include <optional>

#include "app/app_state.hpp"
#include "app/core.hpp"
#include "app/dispatch.hpp"
#include "app/fakes.hpp"
#include "commands/discovery.hpp"
#include "commands/namespaces.hpp"
#include "state/temp_folder.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"
#include "support/scoped_environment.hpp"
#include "support/sim_suite.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using test::run;

// One request as the simulator logged it.
struct Logged {
  std::string path;
  // Empty when the request carried no accept header.
  std::string accept;
  std::string query;
  // Stays 0 when the log entry has no status.
  int status = 0;
  // Compares path, accept, query and status together, so an expected request has to match in every
  // field.
  bool operator==(const Logged&) const = default;
};

// GoogleTest prints a failed comparison through this operator; without it the requests would show
// up as raw bytes.
std::ostream& operator<<(std::ostream& out, const Logged& r) {
  return out << r.path << " [" << r.accept << "] ?" << r.query << " -> " << r.status;
}

const std::string aggregated(aggregated_discovery_accept);
const std::string plain = "application/json";

// The simulator is started once for the suite, while the kubeconfig, environment and application
// state are built anew for each test. What a test changes in the simulator therefore outlives it,
// and SetUp has to put it back.
class DiscoveryAgainstSim : public test::SimSuite {
 protected:
  static void SetUpTestSuite() { start_sim({"--scenario", "basic"}); }

  void SetUp() override {
    // Undoes the switches of an earlier test: one of them ends in "legacy" mode with verbs dropped
    // and an extra version served.
    sim().set_switches(cluster(),
                       {{"discovery", "v2"}, {"dropVerbs", json::object()}, {"extraVersions", json::object()}});
    // An armed fault may still be waiting when its test ends, and would otherwise hit the next
    // one.
    sim().control("DELETE", "/clusters/" + cluster() + "/faults");
    // The simulator's kubeconfig and two contexts of our own: the restricted user without a namespace, and a
    // token the server does not know.
    json::object config = sim().kubeconfig();
    config["contexts"].as_array().push_back(
        json::object{{"name", "restricted-no-namespace"},
                     {"context", {{"cluster", cluster()}, {"user", cluster() + "-restricted"}}}});
    config["contexts"].as_array().push_back(
        json::object{{"name", "wrong-token"}, {"context", {{"cluster", cluster()}, {"user", "wrong-token"}}}});
    config["users"].as_array().push_back(json::object{{"name", "wrong-token"}, {"user", {{"token", "not-a-token"}}}});
    // Both variables have to be set before the state is loaded, so that it finds this test's
    // kubeconfig and not the one of the user running the tests.
    environment_.set("HOME", home_.path().string());
    environment_.set("KUBECONFIG", home_.write("kubeconfig", json::serialize(config)).string());
    state_ = load_app_state(home_ / "settings.json");
    sim().clear_request_log(cluster());
  }

  // Reading also empties the log, so each call returns what was asked since the one before. Tests
  // call it without using the result to discard the requests of their preparation.
  std::vector<Logged> requests() {
    std::vector<Logged> out;
    for (const json::value& entry : sim().request_log(cluster())) {
      const json::object& e = entry.as_object();
      const json::value* accept = e.at("headers").as_object().if_contains("accept");
      out.push_back({std::string(e.at("path").as_string()), accept ? std::string(accept->as_string()) : "",
                     std::string(e.at("query").as_string()),
                     e.contains("status") ? static_cast<int>(e.at("status").to_number<int>()) : 0});
    }
    sim().clear_request_log(cluster());
    return out;
  }

  Result<KindList> discover(bool refresh = false) {
    return run(discover_kinds(state_->clients, state_->discovery, cluster(), refresh));
  }

  // The pointer leads into the shared list, so the caller has to keep `kinds` while using it. Null
  // means that the kind is not listed.
  static const KindRef* find(const KindList& kinds, std::string_view group, std::string_view kind) {
    for (const KindRef& k : *kinds) {
      if (k.group == group && k.kind == kind) return &k;
    }
    return nullptr;
  }

  // Members are destroyed in reverse order: the state goes first, then the environment is handled,
  // and the folder holding the kubeconfig goes last.
  test::TempFolder home_;
  test::ScopedEnvironment environment_;  // HOME and KUBECONFIG
  std::unique_ptr<AppState> state_;
};

TEST_F(DiscoveryAgainstSim, AggregatedDiscoveryAsksTwiceAndIsCached) {
  auto kinds = discover();
  ASSERT_TRUE(kinds) << display_app_error(kinds.error());
  EXPECT_EQ(requests(), (std::vector<Logged>{{"/apis", aggregated, "", 200}, {"/api", aggregated, "", 200}}));
  ASSERT_NE(find(*kinds, "", "Pod"), nullptr);
  // Kubernetes serves Event both in the core group and in "events.k8s.io"; the list keeps the core
  // one.
  EXPECT_EQ(find(*kinds, "events.k8s.io", "Event"), nullptr);
  EXPECT_NE(find(*kinds, "", "Event"), nullptr);

  auto cached = discover();
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->get(), kinds->get()) << "the same shared list";
  EXPECT_TRUE(requests().empty()) << "no request on a cache hit";

  auto refreshed = discover(true);
  ASSERT_TRUE(refreshed);
  EXPECT_EQ(requests().size(), 2u);
  EXPECT_NE(refreshed->get(), kinds->get());
  // A different pointer with equal contents: the refresh built a new list, and the server's answer
  // had not changed.
  EXPECT_EQ(**refreshed, **kinds);
  EXPECT_EQ(state_->discovery.find(cluster()).get(), refreshed->get()) << "a refresh replaces the entry";
}

TEST_F(DiscoveryAgainstSim, EveryDiscoveryModeYieldsTheSameKinds) {
  auto reference = discover(true);
  ASSERT_TRUE(reference);
  // Drops the two requests of the reference run, so that log[0] below belongs to the mode under
  // test.
  requests();
  struct Case {
    std::string description;
    std::string mode;
    bool plain_fallback;
  };
  const Case cases[] = {
      {"v2beta1 only: the aggregated answer is still taken", "v2beta1", false},
      {"no aggregated discovery: the plain documents answer, and plain discovery runs", "legacy", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().set_switches(cluster(), {{"discovery", c.mode}});
    auto kinds = discover(true);
    ASSERT_TRUE(kinds) << display_app_error(kinds.error());
    EXPECT_EQ(**kinds, **reference);
    std::vector<Logged> log = requests();
    // Guards the indexing below: a shorter log would be read past its end.
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], (Logged{"/apis", aggregated, "", 200}));
    if (!c.plain_fallback) {
      EXPECT_EQ(log.size(), 2u);
      continue;
    }
    // The plain answer to the aggregated "/apis" ends the aggregated attempt before "/api" is asked.
    EXPECT_EQ(log[1], (Logged{"/apis", plain, "", 200}));
    EXPECT_EQ(log.back(), (Logged{"/api/v1", plain, "", 200}));
    EXPECT_EQ(log[log.size() - 2], (Logged{"/api", plain, "", 200}));
    EXPECT_NE(std::find(log.begin(), log.end(), Logged{"/apis/apps/v1", plain, "", 200}), log.end());
  }
}

TEST_F(DiscoveryAgainstSim, AggregatedCoreFailureRerunsPlainDiscoveryFromTheStart) {
  auto reference = discover(true);
  ASSERT_TRUE(reference);
  requests();
  // Hits one request to "/api", the aggregated one. The plain request for the same path comes
  // later and is answered, which lets the fallback finish.
  sim().arm_fault(cluster(), {{"path", "/api"}, {"nth", 1}, {"times", 1}, {"status", 503}});
  auto kinds = discover(true);
  ASSERT_TRUE(kinds) << display_app_error(kinds.error());
  EXPECT_EQ(**kinds, **reference);
  std::vector<Logged> log = requests();
  // Two aggregated requests plus plain "/apis", "/api" and "/api/v1" already make five, before any
  // group version is counted.
  ASSERT_GT(log.size(), 4u);
  EXPECT_EQ(log[0], (Logged{"/apis", aggregated, "", 200}));
  EXPECT_EQ(log[1], (Logged{"/api", aggregated, "", 503}));
  EXPECT_EQ(log[2], (Logged{"/apis", plain, "", 200})) << "plain discovery starts again at /apis";
  EXPECT_EQ(log.back(), (Logged{"/api/v1", plain, "", 200}));
}

TEST_F(DiscoveryAgainstSim, ServedVersionsAndVerbsDecideTheKinds) {
  sim().set_switches(
      cluster(),
      {{"extraVersions", {{"apps", json::array{"v1beta1"}}}},
       {"dropVerbs", {{"leases.coordination.k8s.io", json::array{"watch"}}, {"configmaps", json::array{"get"}}}}});
  // The same rules have to hold in both forms, since each is read from different documents.
  for (const char* mode : {"v2", "legacy"}) {
    SCOPED_TRACE(mode);
    // Names the discovery mode alone; the extra version and the dropped verbs set above have to
    // stay in force for both rounds.
    sim().set_switches(cluster(), {{"discovery", mode}});
    auto kinds = discover(true);
    ASSERT_TRUE(kinds) << display_app_error(kinds.error());
    const KindRef* deployment = find(*kinds, "apps", "Deployment");
    ASSERT_NE(deployment, nullptr);
    EXPECT_EQ(deployment->version, "v1");
    // Counts the kinds of "apps" with and without the version condition. Equal counts mean that no
    // kind is listed under "v1beta1", neither as a duplicate nor in place of "v1".
    EXPECT_EQ(std::count_if((*kinds)->begin(), (*kinds)->end(), [](const KindRef& k) { return k.group == "apps"; }),
              std::count_if((*kinds)->begin(), (*kinds)->end(),
                            [](const KindRef& k) { return k.group == "apps" && k.version == "v1"; }));
    EXPECT_EQ(find(*kinds, "coordination.k8s.io", "Lease"), nullptr) << "get and list without watch";
    const KindRef* config_map = find(*kinds, "", "ConfigMap");
    ASSERT_NE(config_map, nullptr) << "list and watch without get";
    EXPECT_EQ(std::find(config_map->verbs.begin(), config_map->verbs.end(), "get"), config_map->verbs.end());
  }
}

TEST_F(DiscoveryAgainstSim, AFailureIsReportedAndKeepsTheCachedList) {
  auto kinds = discover();
  ASSERT_TRUE(kinds);
  // The fault has to outlast the first request: a failed aggregated "/apis" leads to a plain one,
  // and if that were answered the discovery would succeed.
  sim().arm_fault(cluster(), {{"path", "/apis"}, {"times", 0}, {"status", 503}, {"message", "apis unavailable"}});
  auto failed = discover(true);
  EXPECT_APP_ERROR(failed, "apis unavailable (ServiceUnavailable)");
  // The same pointer as before the failed refresh, so the old entry was neither dropped nor
  // rebuilt.
  EXPECT_EQ(state_->discovery.find(cluster()).get(), kinds->get());
}

TEST_F(DiscoveryAgainstSim, ReloadAndForgetEmptyTheCache) {
  struct Case {
    std::string description;
    // A plain function pointer is enough because the lambdas below capture nothing; state and
    // context are passed in.
    void (*drop)(AppState& state, const std::string& context);
  };
  const Case cases[] = {
      {"forget_client",
       [](AppState& state, const std::string& context) { forget_client(state.clients, state.discovery, context); }},
      {"reload", [](AppState& state, const std::string&) { reload_kubeconfigs(state); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    ASSERT_TRUE(discover());
    // Discards the log of the first discovery. It may be a cache miss or not; the count below must
    // cover just the one after the drop.
    requests();
    c.drop(*state_, cluster());
    EXPECT_EQ(state_->discovery.find(cluster()), nullptr);
    ASSERT_TRUE(discover());
    EXPECT_EQ(requests().size(), 2u) << "asked again";
  }
}

TEST_F(DiscoveryAgainstSim, NamespacesAreListedAsMetadataAndSortedAsBytes) {
  // The capital letter tells the orders apart: "A" is byte 0x41 and "d" is 0x64, so "App" comes
  // before "default" and the other lowercase names.
  sim().control("POST", "/clusters/" + cluster() + "/objects",
                {{"resource", "namespaces"},
                 {"object", {{"apiVersion", "v1"}, {"kind", "Namespace"}, {"metadata", {{"name", "App"}}}}}});
  requests();
  auto names = run(fetch_namespaces(state_->clients, state_->context_report, cluster()));
  ASSERT_TRUE(names) << display_app_error(names.error());
  EXPECT_EQ(requests(), (std::vector<Logged>{{"/api/v1/namespaces", std::string(namespace_list_accept), "", 200}}));
  ASSERT_GE(names->size(), 3u);
  EXPECT_EQ(names->front(), "App");
  EXPECT_TRUE(std::is_sorted(names->begin(), names->end()));
  EXPECT_NE(std::find(names->begin(), names->end(), "default"), names->end());
  EXPECT_NE(std::find(names->begin(), names->end(), "kube-system"), names->end());
}

TEST_F(DiscoveryAgainstSim, NamespaceListFailures) {
  struct Case {
    std::string description;
    std::string context;
    std::optional<std::vector<std::string>> names;  // absent: rejected with `error`
    std::string error;
  };
  const Case cases[] = {
      {"403: the context's own namespace", cluster() + "-restricted", std::vector<std::string>{"team-a"}, ""},
      {"403 without a namespace in the context: nothing", "restricted-no-namespace", std::vector<std::string>{}, ""},
      {"401 is an error, not the context's namespace", "wrong-token", std::nullopt, "Unauthorized (Unauthorized)"},
      {"a context that does not exist", "no-such-context", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto names = run(fetch_namespaces(state_->clients, state_->context_report, c.context));
    if (c.names) {
      ASSERT_TRUE(names) << display_app_error(names.error());
      EXPECT_EQ(*names, *c.names);
    } else {
      ASSERT_FALSE(names);
      // An empty text means that the rejection itself is checked, but not its wording.
      if (!c.error.empty()) {
        EXPECT_EQ(display_app_error(names.error()), c.error);
      }
    }
  }
  // A 500 is reported like the 401 above; falling back to the context's namespace is kept for a
  // 403.
  sim().arm_fault(cluster(), {{"path", "/api/v1/namespaces"}, {"times", 1}, {"status", 500}, {"message", "boom"}});
  EXPECT_APP_ERROR(run(fetch_namespaces(state_->clients, state_->context_report, cluster())), "boom (InternalError)");
}

// The two commands as the page calls them.
TEST_F(DiscoveryAgainstSim, CommandsAnswerThePage) {
  // Declared before the core, so the host is still there when the core is destroyed.
  app::testing::FakeHost host;
  app::Core core;
  core.attach_host(host);
  // Ownership moves to the core and `state_` is null from here on, which is why the checks below
  // go through core.state().
  core.manage(std::shared_ptr<AppState>(std::move(state_)));
  auto call = [&](std::string name, std::string payload) {
    auto [invocation, record] = app::testing::make_invocation(std::move(name), std::move(payload));
    EXPECT_TRUE(app::dispatch_command(core, invocation));
    // Waits for the answer, so that the record's `resolved` and `json` can be read once the call
    // returns.
    EXPECT_TRUE(record->wait_answered());
    return record;
  };
  auto kinds = call("discover", R"({"context":")" + cluster() + R"(","refresh":null})");
  ASSERT_TRUE(kinds->resolved) << kinds->json;
  json::value answer = json::parse(kinds->json);
  ASSERT_TRUE(answer.is_array());
  // Compares with the cached list, which the command has just filled: no kind may be lost on the
  // way to JSON.
  ASSERT_EQ(answer.as_array().size(), core.state()->discovery.find(cluster())->size());
  // Matched as text, which pins the names and the order of the fields as well as their values.
  EXPECT_NE(kinds->json.find(R"({"group":"","version":"v1","kind":"Pod","plural":"pods","namespaced":true,"verbs":[)"),
            std::string::npos);

  auto namespaces = call("list_namespaces", R"({"context":")" + cluster() + R"(-restricted"})");
  EXPECT_TRUE(namespaces->resolved);
  EXPECT_EQ(namespaces->json, R"(["team-a"])");

  // Leaves out "refresh", where the first call passed null. The unknown context has to reject the
  // call.
  auto failed = call("discover", R"({"context":"no-such-context"})");
  EXPECT_FALSE(failed->resolved);
}

}  // namespace
}  // namespace qm
