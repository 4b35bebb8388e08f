/*
 * Pins down, table by table, how the states of Kubernetes objects map to the health levels ok,
 * warn, error and neutral. Most of the functions take values already pulled out of an object, such
 * as a status text or replica counts, while generic_status takes the whole parsed JSON and also
 * yields the text for the status cell. Texts are compared with their case, so several rows feed a
 * lower-case variant and expect the fallback result. The tables hold plain rows, and a loop below
 * each one compares the results.
 */
#include "rows/health.hpp"

#include <boost/json/parse.hpp>
#include <gtest/gtest.h>

namespace {

using qm::Health;

// Running is the status judged by its counts: 3 of 3 is ok, 2 of 3 is warn, and 0 of 0 is ok
// because nothing is missing. Terminating stays warn even with 1 of 1 ready. A text that no rule
// recognises is an error, which covers the empty text and Ok as well as real failures.
TEST(PodHealth, FirstMatchingRuleWins) {
  // The Init: rows show that the prefix alone does not decide. A progress count after it, as in
  // Init:1/3 or Init:0/2, gives warn, while Init:CrashLoopBackOff, Init:ExitCode:1 and a bare
  // Init: with nothing after the colon give error.
  const struct {
    const char* description;
    const char* status;
    std::int64_t ready;
    std::int64_t total;
    Health expected;
  } cases[] = {
      {"running, all ready", "Running", 3, 3, Health::ok},
      {"running, 2 of 3 ready", "Running", 2, 3, Health::warn},
      {"running, 0 of 0 ready", "Running", 0, 0, Health::ok},
      {"pending", "Pending", 0, 1, Health::warn},
      {"terminating, even all ready", "Terminating", 1, 1, Health::warn},
      {"pod initializing", "PodInitializing", 0, 1, Health::warn},
      {"container creating", "ContainerCreating", 0, 1, Health::warn},
      {"succeeded", "Succeeded", 0, 1, Health::neutral},
      {"completed", "Completed", 0, 1, Health::neutral},
      {"empty text", "", 0, 0, Health::error},
      {"short text", "Ok", 1, 1, Health::error},
      {"initialising", "Init:1/3", 0, 1, Health::warn},
      {"initialising from 0", "Init:0/2", 0, 1, Health::warn},
      {"init container crash-looping", "Init:CrashLoopBackOff", 0, 1, Health::error},
      {"bare Init:", "Init:", 0, 1, Health::error},
      {"init exit code", "Init:ExitCode:1", 0, 1, Health::error},
      {"lower-case running is not Running", "running", 1, 1, Health::error},
      {"failed", "Failed", 0, 1, Health::error},
      {"crash loop", "CrashLoopBackOff", 0, 1, Health::error},
      {"exit code", "ExitCode:1", 0, 1, Health::error},
  };
  for (const auto& c : cases) {
    // The rows share one EXPECT line, so the trace is what names the failing row; EXPECT rather
    // than ASSERT lets the later rows still run.
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::pod_health(c.status, c.ready, c.total), c.expected);
  }
}

// The order of the rules matters. A desired count of 0 is tested first, so 2 ready of 0 is neutral
// and not ok. After that, 0 ready is an error, a count at or above the desired one is ok, and the
// rest is warn. The row with -1 of 3 expects warn, so the error rule means exactly 0 and must not
// be widened to "0 or less".
TEST(ReplicaHealth, DesiredZeroIsNeutralThenReadyDecides) {
  const struct {
    const char* description;
    std::int64_t ready;
    std::int64_t desired;
    Health expected;
  } cases[] = {
      {"0 of 0", 0, 0, Health::neutral},
      {"ready above a desired 0", 2, 0, Health::neutral},
      {"0 of 3", 0, 3, Health::error},
      {"2 of 3", 2, 3, Health::warn},
      {"3 of 3", 3, 3, Health::ok},
      {"4 of 3", 4, 3, Health::ok},
      {"negative ready", -1, 3, Health::warn},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::replica_health(c.ready, c.desired), c.expected);
  }
}

// Not ready outranks cordoned, so node_health(false, true) is an error and cordoning lowers only a
// ready node to warn. An autoscaler warns once its replicas reach the maximum, at 10 of 10 as well
// as 11 of 10, but 0 of 0 is neutral although the counts are equal. A missing address matters for
// a LoadBalancer service and not for a NodePort one.
TEST(KindHealth, RulesOfTheOtherKinds) {
  // The functions differ in their parameters, so a row stores the result and not the inputs. All
  // the calls therefore run while the table is built, before the loop sets a trace.
  const struct {
    const char* description;
    Health actual;
    Health expected;
  } cases[] = {
      {"node not ready", qm::node_health(false, false), Health::error},
      {"node not ready and cordoned", qm::node_health(false, true), Health::error},
      {"node ready and cordoned", qm::node_health(true, true), Health::warn},
      {"node ready", qm::node_health(true, false), Health::ok},
      {"warning event", qm::event_health("Warning"), Health::warn},
      {"normal event", qm::event_health("Normal"), Health::neutral},
      {"warning event in lower case", qm::event_health("warning"), Health::neutral},
      {"active namespace", qm::namespace_health("Active"), Health::ok},
      {"terminating namespace", qm::namespace_health("Terminating"), Health::warn},
      {"endpoints without endpoint", qm::endpoints_health(false), Health::warn},
      {"endpoints with one", qm::endpoints_health(true), Health::ok},
      {"load balancer without address", qm::service_health("LoadBalancer", false), Health::warn},
      {"load balancer with address", qm::service_health("LoadBalancer", true), Health::neutral},
      {"node port without external address", qm::service_health("NodePort", false), Health::neutral},
      {"bound volume", qm::persistent_volume_health("Bound"), Health::ok},
      {"available volume", qm::persistent_volume_health("Available"), Health::ok},
      {"failed volume", qm::persistent_volume_health("Failed"), Health::error},
      {"released volume", qm::persistent_volume_health("Released"), Health::warn},
      {"bound claim", qm::persistent_volume_claim_health("Bound"), Health::ok},
      {"pending claim", qm::persistent_volume_claim_health("Pending"), Health::warn},
      {"job failed", qm::job_status_health("Failed"), Health::error},
      {"job failure target", qm::job_status_health("FailureTarget"), Health::error},
      {"job complete", qm::job_status_health("Complete"), Health::ok},
      {"job success criteria met", qm::job_status_health("SuccessCriteriaMet"), Health::ok},
      {"job running", qm::job_status_health("Running"), Health::neutral},
      {"hpa at max", qm::horizontal_pod_autoscaler_health(10, 10), Health::warn},
      {"hpa above max", qm::horizontal_pod_autoscaler_health(11, 10), Health::warn},
      {"hpa below max", qm::horizontal_pod_autoscaler_health(3, 10), Health::neutral},
      {"hpa with max 0 and no replicas", qm::horizontal_pod_autoscaler_health(0, 0), Health::neutral},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(c.actual, c.expected);
  }
}

// The sources are tried in the order of the test name, and the first usable one decides. Among
// conditions the type ranks before the array position: Available True followed by Ready False with
// reason Down gives Down and error. Position counts only between two conditions of the same type.
// Established is not one of the four types Ready, Available, Synced and Healthy, so that row falls
// to its phase, Active. With no source left, the cell is empty and the health neutral.
TEST(GenericStatus, ConditionsThenPhaseThenApplicationHealth) {
  const struct {
    const char* description;
    const char* object;
    // For a condition, True shows the type itself; otherwise the reason is shown, or Not plus the
    // type when the reason is absent or empty, as in NotSynced. A reason of 7 is written as the
    // text 7. Application health and sync are joined by a middle dot, which is dropped together
    // with an empty sync.
    const char* cell;
    // A condition gives ok for True and error for False; Unknown, a missing status and lower-case
    // true all give warn. The phase rules are separate from those of pod_health: Pending is
    // neutral here but warn there.
    Health health;
  } cases[] = {
      {"ready true", R"({"status":{"conditions":[{"type":"Ready","status":"True"}]}})", "Ready", Health::ok},
      {"ready false without reason", R"({"status":{"conditions":[{"type":"Ready","status":"False"}]}})", "NotReady",
       Health::error},
      {"ready unknown with reason",
       R"({"status":{"conditions":[{"type":"Ready","status":"Unknown","reason":"Reconciling"}]}})", "Reconciling",
       Health::warn},
      {"ready without status", R"({"status":{"conditions":[{"type":"Ready"}]}})", "NotReady", Health::warn},
      {"ready false with an empty reason",
       R"({"status":{"conditions":[{"type":"Ready","status":"False","reason":""}]}})", "NotReady", Health::error},
      {"ready decides before available",
       R"({"status":{"conditions":[{"type":"Available","status":"True"},{"type":"Ready","status":"False","reason":"Down"}]}})",
       "Down", Health::error},
      {"available when there is no ready",
       R"({"status":{"conditions":[{"type":"Progressing","status":"True"},{"type":"Available","status":"True"}]}})",
       "Available", Health::ok},
      {"synced false", R"({"status":{"conditions":[{"type":"Synced","status":"False"}]}})", "NotSynced", Health::error},
      {"healthy true", R"({"status":{"conditions":[{"type":"Healthy","status":"True"}]}})", "Healthy", Health::ok},
      {"first condition of a type wins",
       R"({"status":{"conditions":[{"type":"Ready","status":"True"},{"type":"Ready","status":"False"}]}})", "Ready",
       Health::ok},
      {"non-object and untyped conditions are skipped",
       R"({"status":{"conditions":[5,{"type":1},{"type":"Ready","status":"True"}]}})", "Ready", Health::ok},
      {"status True in lower case is not true",
       R"({"status":{"conditions":[{"type":"Ready","status":"true","reason":"Odd"}]}})", "Odd", Health::warn},
      {"a non-text reason is written as JSON",
       R"({"status":{"conditions":[{"type":"Ready","status":"False","reason":7}]}})", "7", Health::error},
      {"phase pending", R"({"status":{"phase":"Pending"}})", "Pending", Health::neutral},
      {"phase bound", R"({"status":{"phase":"Bound"}})", "Bound", Health::ok},
      {"phase failed", R"({"status":{"phase":"Failed"}})", "Failed", Health::error},
      {"phase error", R"({"status":{"phase":"Error"}})", "Error", Health::error},
      {"phase that is not a text falls through", R"({"status":{"phase":3}})", "", Health::neutral},
      {"conditions without the four types fall to phase",
       R"({"status":{"conditions":[{"type":"Established","status":"True"}],"phase":"Active"}})", "Active", Health::ok},
      {"application health with sync",
       R"({"status":{"health":{"status":"Progressing"},"sync":{"status":"OutOfSync"}}})",
       "Progressing \u00b7 OutOfSync", Health::warn},
      {"application health without sync", R"({"status":{"health":{"status":"Healthy"}}})", "Healthy", Health::ok},
      {"application health degraded with an empty sync",
       R"({"status":{"health":{"status":"Degraded"},"sync":{"status":""}}})", "Degraded", Health::error},
      {"application health missing", R"({"status":{"health":{"status":"Missing"}}})", "Missing", Health::error},
      {"application health suspended", R"({"status":{"health":{"status":"Suspended"}}})", "Suspended", Health::warn},
      {"application health unknown", R"({"status":{"health":{"status":"Unknown"}}})", "Unknown", Health::neutral},
      {"phase before application health", R"({"status":{"phase":"Running","health":{"status":"Degraded"}}})", "Running",
       Health::ok},
      {"no status", R"({"metadata":{"name":"x"}})", "", Health::neutral},
      {"status not an object", R"({"status":"Ready"})", "", Health::neutral},
      {"not an object at all", R"([1,2])", "", Health::neutral},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // parse throws on malformed text, which would end the test before the remaining rows, so even
    // the rows with a wrong shape, such as [1,2], must be valid JSON.
    const auto status = qm::generic_status(boost::json::parse(c.object));
    EXPECT_EQ(status.cell, c.cell);
    EXPECT_EQ(status.health, c.health);
  }
}

}  // namespace
