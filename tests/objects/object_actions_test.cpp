// The object actions as the page calls them (scale, rollout_restart, set_cordon, suspend_cronjob, delete_object),
// against the simulator: the exact request each sends, the server's refusals as the page sees them, and the objects
// afterwards.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <chrono>
#include <regex>

#include "app/fakes.hpp"
#include "commands/object_actions.hpp"
#include "support/core_on_sim.hpp"
#include "support/kube_client.hpp"
#include "support/run.hpp"
#include "support/sim_suite.hpp"

namespace qm {
namespace {

namespace json = boost::json;
using namespace std::chrono;

// Drives the object commands as JSON calls through the app core against a simulated Kubernetes
// server, and pins the text form of a restart time on its own. The fixture starts one simulator
// for the suite, so objects outlive the test that made them and the tests mostly work on names of
// their own. A test puts its objects, sends a command through call(), then looks at two sides:
// writes() shows what reached the server, and stored() shows what the server holds afterwards. The
// request log has to be cleared before a command whose requests are counted.
TEST(RestartTimeText, SecondsThenOnlyTheFractionDigitsNeededThenTheOffset) {
  const sys_seconds base = sys_days{year{2025} / 3 / 4} + hours{5} + minutes{6} + seconds{7};
  struct Case {
    const char* description;
    // Added to the base time. The one-nanosecond case needs a system_clock that ticks in
    // nanoseconds, as libstdc++'s does, because duration_cast to a coarser clock would cut it to
    // zero.
    system_clock::duration after;
    const char* text;
  };
  // The fraction grows in steps of three digits: 250 ms prints as .250 and 123456 us as .123456,
  // while 123456700 ns does not fit in microseconds and so takes all nine digits, trailing zeros
  // included. The last row adds 18:53:52.999 to 05:06:07, which gives 23:59:59.999 and stays on
  // the same day.
  const Case cases[] = {
      {"a whole second has no fraction", {}, "2025-03-04T05:06:07+00:00"},
      {"whole milliseconds give three digits", duration_cast<system_clock::duration>(milliseconds{250}),
       "2025-03-04T05:06:07.250+00:00"},
      {"whole microseconds give six digits", duration_cast<system_clock::duration>(microseconds{123456}),
       "2025-03-04T05:06:07.123456+00:00"},
      {"anything finer gives nine digits", duration_cast<system_clock::duration>(nanoseconds{123456700}),
       "2025-03-04T05:06:07.123456700+00:00"},
      {"one nanosecond keeps its leading zeros", duration_cast<system_clock::duration>(nanoseconds{1}),
       "2025-03-04T05:06:07.000000001+00:00"},
      {"one millisecond keeps its leading zeros", duration_cast<system_clock::duration>(milliseconds{1}),
       "2025-03-04T05:06:07.001+00:00"},
      {"the last instant of a day", hours{18} + minutes{53} + seconds{52} + milliseconds{999},
       "2025-03-04T23:59:59.999+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(restart_time_text(base + c.after), c.text);
  }
  // The default time point is the Unix epoch, where every field but the year, month and day is
  // zero.
  EXPECT_EQ(restart_time_text(system_clock::time_point{}), "1970-01-01T00:00:00+00:00");
}

// Fixture for the simulator tests. The simulator is shared by the suite, while host_ and app_ are
// built anew for each test, because gtest constructs a fresh fixture object every time.
class ObjectActionsAgainstSim : public test::SimSuite {
 protected:
  // Runs once, before the first test. The namespaced objects that the helpers below put all live
  // in demo.
  static void SetUpTestSuite() {
    start_sim({"--scenario", "empty"});
    put("namespaces", json::object{{"metadata", json::object{{"name", "demo"}}}});
  }
  // Lets writes() count from the start of the test. Tests that check several commands clear the
  // log again for each one.
  void SetUp() override { sim().clear_request_log(cluster()); }

  static json::value parse(std::string_view text) { return json::parse(text); }
  // The name is pasted into the JSON unescaped, so it must be plain text. Generation starts at 1
  // so that a later spec change can be seen as 2, and the label in the template is there to show
  // that a restart leaves the rest of the template alone.
  static void put_deployment(std::string_view name, int replicas) {
    put("deployments.apps", parse(R"({"metadata":{"name":")" + std::string(name) +
                                  R"(","namespace":"demo","generation":1},)"
                                  R"("spec":{"replicas":)" +
                                  std::to_string(replicas) + R"(,"template":{"metadata":{"labels":{"app":"x"}}}}})"));
  }
  // The pod is bound to a node, which is what gives an unforced delete a grace period to wait for.
  // With `finalizer` set, the object has to stay until that entry is removed, and nothing here
  // removes it.
  static void put_pod(std::string_view name, bool finalizer) {
    put("pods", parse(R"({"metadata":{"name":")" + std::string(name) + R"(","namespace":"demo")" +
                      (finalizer ? R"(,"finalizers":["example.com/hold"])" : "") +
                      R"(},"spec":{"nodeName":"node-1","containers":[{"name":"app","image":"nginx"}]}})"));
  }

  // Calls a command through the dispatcher as the page does and waits for its one answer.
  std::shared_ptr<app::testing::Recorded> call(std::string name, std::string payload) {
    return app_.call(std::move(name), std::move(payload));
  }
  // The object as the server holds it now, read by the admin; null when it is gone.
  static json::value stored(std::string path) {
    // Goes to the server with a client of its own, not through the commands under test, so a wrong
    // command cannot hide behind a wrong read. A 404 gives null quietly. A failed request also
    // gives null but records a test failure first, and any other status than 200 is recorded
    // before the body is parsed.
    kube::Request request;
    request.path = std::move(path);
    auto response = test::run(test::client_for(sim().kubeconfig(), cluster()).send(std::move(request)));
    EXPECT_TRUE(response.has_value());
    if (!response || response->status == 404) return nullptr;
    EXPECT_EQ(response->status, 200u) << response->body;
    return json::parse(response->body);
  }
  // A missing member and a member that is JSON null both come back as null, and so does a lookup
  // in the null that stored() returns for a deleted object. Comparing with a concrete value
  // therefore fails cleanly in all of these cases.
  static json::value member(const json::value& object, std::string_view pointer) {
    boost::system::error_code ec;
    const json::value* found = object.find_pointer(pointer, ec);
    return found ? *found : json::value(nullptr);
  }
  // The requests of the cluster since its log was cleared, without the reads.
  std::vector<json::object> writes() {
    std::vector<json::object> out;
    for (const auto& entry : sim().request_log(cluster())) {
      const auto& e = entry.as_object();
      // Only GET is dropped, so PATCH and DELETE are counted even when the server refuses them.
      if (e.at("method").as_string() != "GET") out.push_back(e);
    }
    return out;
  }
  // Gives a bare member without braces or a comma, and callers join it with further members. A
  // suffix picks another context of the same cluster: "-restricted" selects the user with few
  // rights.
  std::string context_arg(std::string_view suffix = "") {
    return R"("context":")" + cluster() + std::string(suffix) + R"(")";
  }

  // Declared before app_, which takes a reference to it: members are built in this order and
  // destroyed in reverse, so the host outlives the core.
  app::testing::FakeHost host_;
  test::CoreOnSim app_{sim(), host_};
};

// Group, version, kind, plural and whether the kind is namespaced. The request path follows from
// these, here /apis/apps/v1/namespaces/demo/deployments/<name>. The core group is the empty string
// and gives /api/v1 instead.
constexpr const char* kDeployment = R"("kind":["apps","v1","Deployment","deployments",true])";

// Each delete case has a pod of its own, since a pod that is already deleted or on its way out
// would not show the same first answer.
TEST_F(ObjectActionsAgainstSim, EachCommandSendsOneExactRequestAndAnswersNull) {
  put_deployment("web", 1);
  put_pod("doomed", false);
  put_pod("forced", false);
  put_pod("unforced", false);
  put_pod("null-forced", false);
  put("nodes", parse(R"({"metadata":{"name":"node-1"}})"));
  put("cronjobs.batch", parse(R"({"metadata":{"name":"nightly","namespace":"demo"},"spec":{"schedule":"0 1 * * *"}})"));
  struct Case {
    const char* description;
    const char* command;
    std::string payload;
    const char* method;
    const char* path;
    const char* query;
    const char* body;  // exact, or a regular expression when `body_pattern`
    // Left out by the cases with an exact body, which then take false.
    bool body_pattern = false;
  };
  const std::string pod = R"("kind":["","v1","Pod","pods",true])";
  // Exact bodies are compared as text, so member order and the lack of spaces count too. The
  // restart body holds the current time, so only its shape can be checked: a fraction of 3, 6 or 9
  // digits or none, and the +00:00 offset.
  const Case cases[] = {
      {"scale patches the object's own replicas", "scale",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"web","replicas":3)", "PATCH",
       "/apis/apps/v1/namespaces/demo/deployments/web", "fieldManager=quillmarsh", R"({"spec":{"replicas":3}})"},
      {"scale to zero writes the zero", "scale",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"web","replicas":0)", "PATCH",
       "/apis/apps/v1/namespaces/demo/deployments/web", "fieldManager=quillmarsh", R"({"spec":{"replicas":0}})"},
      {"rollout_restart sets the restart annotation of the pod template", "rollout_restart",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"web")", "PATCH",
       "/apis/apps/v1/namespaces/demo/deployments/web", "fieldManager=quillmarsh",
       R"(\{"spec":\{"template":\{"metadata":\{"annotations":\{"kubectl\.kubernetes\.io/restartedAt":)"
       R"("\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(\.(\d{3}|\d{6}|\d{9}))?\+00:00"\}\}\}\}\})",
       true},
      {"set_cordon patches the node, which has no namespace", "set_cordon",
       context_arg() + R"(,"name":"node-1","cordon":true)", "PATCH", "/api/v1/nodes/node-1", "fieldManager=quillmarsh",
       R"({"spec":{"unschedulable":true}})"},
      {"suspend_cronjob patches the cron job in its namespace", "suspend_cronjob",
       context_arg() + R"(,"namespace":"demo","name":"nightly","suspend":true)", "PATCH",
       "/apis/batch/v1/namespaces/demo/cronjobs/nightly", "fieldManager=quillmarsh", R"({"spec":{"suspend":true}})"},
      {"delete_object sends empty options and no query", "delete_object",
       context_arg() + "," + pod + R"(,"namespace":"demo","name":"doomed","force":false)", "DELETE",
       "/api/v1/namespaces/demo/pods/doomed", "", "{}"},
      {"delete_object without force is not forced", "delete_object",
       context_arg() + "," + pod + R"(,"namespace":"demo","name":"unforced")", "DELETE",
       "/api/v1/namespaces/demo/pods/unforced", "", "{}"},
      {"delete_object with a null force is not forced", "delete_object",
       context_arg() + "," + pod + R"(,"namespace":"demo","name":"null-forced","force":null)", "DELETE",
       "/api/v1/namespaces/demo/pods/null-forced", "", "{}"},
      {"a forced delete asks for a grace period of 0", "delete_object",
       context_arg() + "," + pod + R"(,"namespace":"demo","name":"forced","force":true)", "DELETE",
       "/api/v1/namespaces/demo/pods/forced", "", R"({"gracePeriodSeconds":0})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    // Without this the second case would already find two writes in the log.
    sim().clear_request_log(cluster());
    auto answer = call(c.command, "{" + c.payload + "}");
    EXPECT_TRUE(answer->resolved) << answer->json;
    EXPECT_EQ(answer->json, "null");
    auto sent = writes();
    // An ASSERT, because sent[0] is read next. It ends the whole test, not just this case.
    ASSERT_EQ(sent.size(), 1u);
    const auto& request = sent[0];
    EXPECT_EQ(request.at("method").as_string(), c.method);
    EXPECT_EQ(request.at("path").as_string(), c.path);
    EXPECT_EQ(request.at("query").as_string(), c.query);
    const auto& headers = request.at("headers").as_object();
    EXPECT_EQ(headers.at("accept").as_string(), "application/json");
    // A merge patch changes just the members it names, so a body such as {"spec":{"replicas":3}}
    // leaves the rest of the spec as it was. A delete carries its options as ordinary JSON.
    EXPECT_EQ(headers.at("content-type").as_string(),
              std::string_view(c.method) == "PATCH" ? "application/merge-patch+json" : "application/json");
    EXPECT_EQ(request.at("status").as_int64(), 200);
    const std::string body(request.at("body").as_string());
    if (c.body_pattern) {
      // regex_match must cover the whole body, so additional members around the annotation would
      // fail.
      EXPECT_TRUE(std::regex_match(body, std::regex(c.body))) << body;
    } else {
      EXPECT_EQ(body, c.body);
    }
  }
}

// The cases fall in two groups: refusals by the server, which leave one write in the log, and
// refusals made before sending, which leave none.
TEST_F(ObjectActionsAgainstSim, RefusalsReachThePageAsTheServersTextAndNothingIsSentForAnEmptyName) {
  put_deployment("api", 2);
  put("nodes", parse(R"({"metadata":{"name":"node-2"}})"));
  struct Case {
    const char* description;
    const char* command;
    std::string payload;
    std::string rejection;
    bool sent;
  };
  // -1 fits in 32 signed bits, so it travels to the server and is refused there. 2147483648 is one
  // more than the largest such number, 2147483647, and fails while the arguments are read. Server
  // refusals show as the message followed by the reason in brackets.
  const Case cases[] = {
      {"negative replicas are the server's invalid value", "scale",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"api","replicas":-1)",
       R"(Deployment.apps "api" is invalid: spec.replicas: Invalid value: -1: must be greater than or equal to 0 )"
       "(Invalid)",
       true},
      {"a missing object is the server's not found", "scale",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"gone","replicas":1)",
       R"(deployments.apps "gone" not found (NotFound))", true},
      {"deleting what is already gone is the server's not found", "delete_object",
       context_arg() + R"(,"kind":["","v1","ConfigMap","configmaps",true],"namespace":"demo","name":"none",)"
                       R"("force":false)",
       R"(configmaps "none" not found (NotFound))", true},
      {"the restricted user may not cordon", "set_cordon",
       context_arg("-restricted") + R"(,"name":"node-2","cordon":true)",
       R"(nodes "node-2" is forbidden: User "system:serviceaccount:team-a:pod-lister" cannot patch resource "nodes" )"
       R"(in API group "" at the cluster scope (Forbidden))",
       true},
      {"an empty name is refused before anything is sent", "rollout_restart",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"")", R"(invalid path segment "")", false},
      {"replicas beyond 32 bits are an argument error", "scale",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"api","replicas":2147483648)",
       "invalid args `replicas` for command `scale`: invalid value: integer `2147483648`, expected i32", false},
      {"a force that is not a boolean is an argument error", "delete_object",
       context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"api","force":"yes")",
       "invalid args `force` for command `delete_object`: invalid type: string \"yes\", expected a boolean", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    sim().clear_request_log(cluster());
    auto answer = call(c.command, "{" + c.payload + "}");
    EXPECT_FALSE(answer->resolved);
    EXPECT_EQ(app::testing::rejection_text(*answer), c.rejection);
    // Zero writes proves that the refusal was made on this side. The forbidden cordon still counts
    // as one, since the restricted context reaches the same cluster.
    EXPECT_EQ(writes().size(), c.sent ? 1u : 0u);
  }
}

TEST_F(ObjectActionsAgainstSim, CordonAndSuspendShowOnTheObjectBothWays) {
  put("nodes", parse(R"({"metadata":{"name":"node-3"}})"));
  put("cronjobs.batch", parse(R"({"metadata":{"name":"hourly","namespace":"demo"},"spec":{"schedule":"0 * * * *"}})"));
  struct Case {
    const char* description;
    const char* command;
    std::string payload;
    const char* path;
    const char* pointer;
    bool value;
  };
  // The order matters: uncordon and resume start from the state that the case before them left, so
  // they show a true being turned to false.
  const Case cases[] = {
      {"cordon", "set_cordon", context_arg() + R"(,"name":"node-3","cordon":true)", "/api/v1/nodes/node-3",
       "/spec/unschedulable", true},
      {"uncordon", "set_cordon", context_arg() + R"(,"name":"node-3","cordon":false)", "/api/v1/nodes/node-3",
       "/spec/unschedulable", false},
      {"suspend", "suspend_cronjob", context_arg() + R"(,"namespace":"demo","name":"hourly","suspend":true)",
       "/apis/batch/v1/namespaces/demo/cronjobs/hourly", "/spec/suspend", true},
      {"resume", "suspend_cronjob", context_arg() + R"(,"namespace":"demo","name":"hourly","suspend":false)",
       "/apis/batch/v1/namespaces/demo/cronjobs/hourly", "/spec/suspend", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto answer = call(c.command, "{" + c.payload + "}");
    ASSERT_TRUE(answer->resolved) << answer->json;
    json::value object = stored(c.path);
    // Turning the flag off stores an explicit false. If the member were removed instead, member()
    // would give null and the comparison would fail.
    EXPECT_EQ(member(object, c.pointer), json::value(c.value));
  }
  EXPECT_EQ(member(stored("/apis/batch/v1/namespaces/demo/cronjobs/hourly"), "/spec/schedule"),
            json::value("0 * * * *"))
      << "the members not patched stay";
}

TEST_F(ObjectActionsAgainstSim, ScaleAndRestartShowOnTheDeploymentAndEveryRestartWritesANewTime) {
  put_deployment("batch", 1);
  // Left without braces so that scale can add its replicas while rollout_restart takes it as it
  // stands.
  const std::string target = context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"batch")";
  ASSERT_TRUE(call("scale", "{" + target + R"(,"replicas":5})")->resolved);
  const std::string path = "/apis/apps/v1/namespaces/demo/deployments/batch";
  EXPECT_EQ(member(stored(path), "/spec/replicas"), json::value(5));
  // put_deployment wrote generation 1, and the one scale so far makes it 2. This has to be read
  // before the restarts, which change the spec again.
  EXPECT_EQ(member(stored(path), "/metadata/generation"), json::value(2)) << "a spec change is a new generation";

  // In a JSON pointer a slash within a key is written ~1, so the last step names the key
  // kubectl.kubernetes.io/restartedAt.
  const std::string pointer = "/spec/template/metadata/annotations/kubectl.kubernetes.io~1restartedAt";
  ASSERT_TRUE(call("rollout_restart", "{" + target + "}")->resolved);
  const json::value first = member(stored(path), pointer);
  ASSERT_TRUE(call("rollout_restart", "{" + target + "}")->resolved);
  const json::value second = member(stored(path), pointer);
  // Needed before the comparison: a missing annotation reads as null, and null against a string
  // would also count as different.
  ASSERT_TRUE(first.is_string());
  ASSERT_TRUE(second.is_string());
  // Calls this close together usually share the same second, so it is the fraction in the text
  // that tells them apart. With equal texts the second patch would change nothing and start no new
  // rollout.
  EXPECT_NE(first, second) << "two restarts within a second still differ";
  EXPECT_EQ(member(stored(path), "/spec/template/metadata/labels/app"), json::value("x"))
      << "the template keeps the rest";
}

TEST_F(ObjectActionsAgainstSim, DeleteReturnsOnceAcceptedAFinalizerKeepsTheObjectAndForceEndsTheGrace) {
  put_pod("held", true);
  put_pod("graceful", false);
  put_pod("hurried", false);
  struct Case {
    const char* description;
    const char* name;
    bool force;
    bool stays;
  };
  // The answer resolves in all three cases, so a resolved delete means accepted, not gone. Only
  // the forced one, sent with a grace period of 0 for a pod without a finalizer, is gone by the
  // next read.
  const Case cases[] = {
      {"a finalizer keeps the pod, marked for deletion", "held", false, true},
      {"a pod on a node stays for its grace period", "graceful", false, true},
      {"force removes a pod on a node at once", "hurried", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    auto answer =
        call("delete_object", "{" + context_arg() + R"(,"kind":["","v1","Pod","pods",true],"namespace":"demo",)" +
                                  R"("name":")" + c.name + R"(","force":)" + (c.force ? "true" : "false") + "}");
    ASSERT_TRUE(answer->resolved) << answer->json;
    json::value object = stored(std::string("/api/v1/namespaces/demo/pods/") + c.name);
    if (c.stays) {
      // The server marks a pending deletion by setting this timestamp. Were the pod gone already,
      // member() would give null and the check would fail.
      EXPECT_TRUE(member(object, "/metadata/deletionTimestamp").is_string()) << json::serialize(object);
    } else {
      EXPECT_TRUE(object.is_null()) << json::serialize(object);
    }
  }
}

TEST_F(ObjectActionsAgainstSim, AnAcceptedAnswerThatDoesNotReadIsAFailure) {
  put_deployment("garbled", 1);
  // Makes the simulator answer a patch of this one path with bytes that are not valid UTF-8. The
  // deployment has a name used by no other test, so the fault stays out of their way.
  sim().arm_fault(cluster(), json::object{{"path", "/apis/apps/v1/namespaces/demo/deployments/garbled"},
                                          {"verb", "patch"},
                                          {"invalidUtf8", true}});
  auto answer =
      call("scale", "{" + context_arg() + "," + kDeployment + R"(,"namespace":"demo","name":"garbled","replicas":2})");
  EXPECT_FALSE(answer->resolved);
  // rfind with position 0 can match only at the start, so this is a test for the prefix. The
  // detail after it is left open.
  EXPECT_EQ(app::testing::rejection_text(*answer).rfind("Error deserializing response: ", 0), 0u) << answer->json;
}

// Unlike an empty name, an empty namespace is not refused before sending: the namespaces part just
// drops out of the path.
TEST_F(ObjectActionsAgainstSim, SuspendWithAnEmptyNamespaceAddressesTheClusterWidePath) {
  auto answer = call("suspend_cronjob", "{" + context_arg() + R"(,"namespace":"","name":"hourly","suspend":true})");
  EXPECT_FALSE(answer->resolved);
  // The server has no route for this path and answers in plain text, not with a Status object.
  // That is why the bracket tells of a parse failure where a missing object would show NotFound.
  EXPECT_EQ(app::testing::rejection_text(*answer), "404 page not found (Failed to parse error data)")
      << "the server has no such path: a namespaced object needs its namespace";
  auto sent = writes();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].at("path").as_string(), "/apis/batch/v1/cronjobs/hourly");
}

}  // namespace
}  // namespace qm
