/*
 * Feeds small hand-written JSON objects to qm::cells_from_object and qm::row_from_object and
 * compares the resulting texts and health with exact expected values. The tests of cells build
 * tables of ObjectCase entries and pass them, with one group and kind, to expect_cells, which
 * parses and checks each entry. Restart times and metadata lie outside the cells, so their two
 * tests call row_from_object themselves. Expected cells are positional: their order and number are
 * checked along with their text. The tests share no state and can run in any order.
 */
#include "rows/object_rows.hpp"

#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <gtest/gtest.h>

#include <vector>

namespace {

using qm::Health;
using Texts = std::vector<std::string>;

// One input object with the cells and health it must give. The object text has to be valid JSON,
// since the parser throws on a syntax error; odd inputs are therefore expressed as wrong types or
// absent members inside valid JSON.
struct ObjectCase {
  // Used only in the failure trace, so it should tell the case apart from its neighbours in the
  // same table.
  const char* description;
  const char* object;
  // Compared as a whole vector in display order. A column without a value still needs its empty
  // string: a pod without node and IP ends in two empty texts, and leaving them out would fail on
  // length.
  Texts cells;
  // Checked apart from the cells because the same text can carry different health: a Running pod
  // is ok at 2/2 but warn at 1/2.
  Health health;
};

// Runs each case through the same group and kind. The checks are EXPECT and not ASSERT, so a
// failing case does not hide the ones after it; a parse exception, however, ends the whole test.
void expect_cells(const char* group, const char* kind, std::span<const ObjectCase> cases) {
  for (const auto& c : cases) {
    // The two checks below sit on the same source lines for each case, so without this trace a
    // failure would not say which case it came from.
    SCOPED_TRACE(c.description);
    const auto cells = qm::cells_from_object(group, kind, boost::json::parse(c.object));
    EXPECT_EQ(cells.cells, c.cells);
    EXPECT_EQ(cells.health, c.health);
  }
}

// Pod cells are ready/total, status text, restart total, node and pod IP. The total comes from
// spec.containers and not from the reported statuses, so three containers without any status read
// 0/3. The status text starts as status.phase and gives way to status.reason (Failed becomes
// Evicted) or to what a container's state says; a deletionTimestamp replaces it with Terminating,
// even when the containers all run.
TEST(PodCellsFromObject, StatusFromContainerStates) {
  // The first waiting container in list order decides the text. Completed turns into Running when
  // another container is both running and ready. A terminated container without a reason shows its
  // signal, or its exit code when the signal is 0 or absent. Restart counts of 1.5 or "2" add
  // nothing, and two counts of 9223372036854775807 stay at that value, because a plain signed
  // 64-bit addition would overflow.
  const ObjectCase cases[] = {
      {"running, both ready, restarts summed",
       R"({"spec":{"containers":[{},{}],"nodeName":"worker-1"},"status":{"phase":"Running","podIP":"10.0.0.1",
           "containerStatuses":[{"ready":true,"restartCount":1,"state":{"running":{}}},
                                {"ready":true,"restartCount":2,"state":{"running":{}}}]}})",
       {"2/2", "Running", "3", "worker-1", "10.0.0.1"},
       Health::ok},
      {"second container crash-looping",
       R"({"spec":{"containers":[{},{}]},"status":{"phase":"Running","containerStatuses":[
           {"ready":true,"state":{"running":{}}},
           {"ready":false,"restartCount":5,"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})",
       {"1/2", "CrashLoopBackOff", "5", "", ""},
       Health::error},
      {"the first waiting container in the list wins",
       R"({"spec":{"containers":[{},{}]},"status":{"phase":"Pending","containerStatuses":[
           {"state":{"waiting":{"reason":"ImagePullBackOff"}}},
           {"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})",
       {"0/2", "ImagePullBackOff", "0", "", ""},
       Health::error},
      {"a waiting container with an empty reason changes nothing",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","containerStatuses":[
           {"state":{"waiting":{"reason":""}}}]}})",
       {"0/1", "Pending", "0", "", ""},
       Health::warn},
      {"completed first container and a running ready one: Running",
       R"({"spec":{"containers":[{},{}]},"status":{"phase":"Running","containerStatuses":[
           {"ready":false,"state":{"terminated":{"reason":"Completed","exitCode":0}}},
           {"ready":true,"state":{"running":{}}}]}})",
       {"1/2", "Running", "0", "", ""},
       Health::warn},
      {"completed without any running ready container stays Completed",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Succeeded","containerStatuses":[
           {"ready":false,"state":{"terminated":{"reason":"Completed","exitCode":0}}}]}})",
       {"0/1", "Completed", "0", "", ""},
       Health::neutral},
      {"terminated without reason: the signal",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[
           {"state":{"terminated":{"signal":9,"exitCode":137}}}]}})",
       {"0/1", "Signal:9", "0", "", ""},
       Health::error},
      {"terminated without reason or signal: the exit code",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[
           {"state":{"terminated":{"signal":0,"exitCode":1}}}]}})",
       {"0/1", "ExitCode:1", "0", "", ""},
       Health::error},
      {"terminated that is not an object",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[{"state":{"terminated":true}}]}})",
       {"0/1", "ExitCode:0", "0", "", ""},
       Health::error},
      {"status reason before phase",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Failed","reason":"Evicted"}})",
       {"0/1", "Evicted", "0", "", ""},
       Health::error},
      {"being deleted shows Terminating even when all run",
       R"({"metadata":{"deletionTimestamp":"2024-01-01T00:00:00Z"},"spec":{"containers":[{}]},
           "status":{"phase":"Running","containerStatuses":[{"ready":true,"state":{"running":{}}}]}})",
       {"1/1", "Terminating", "0", "", ""},
       Health::warn},
      {"no status at all",
       R"({"spec":{"containers":[{},{},{}],"nodeName":"n1"}})",
       {"0/3", "", "0", "n1", ""},
       Health::error},
      {"non-object container statuses are skipped",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[7,{"ready":true,"state":{"running":{}}}]}})",
       {"1/1", "Running", "0", "", ""},
       Health::ok},
      {"ready without running still counts as ready",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[{"ready":true,"state":{}}]}})",
       {"1/1", "Running", "0", "", ""},
       Health::ok},
      {"ready must be the boolean true",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","containerStatuses":[{"ready":"true","state":{"running":{}}}]}})",
       {"0/1", "Running", "0", "", ""},
       Health::warn},
      {"restart counts that are not integers count 0",
       R"({"spec":{"containers":[{},{}]},"status":{"phase":"Running","containerStatuses":[{"restartCount":1.5},{"restartCount":"2"}]}})",
       {"0/2", "Running", "0", "", ""},
       Health::warn},
      {"restart counts saturate instead of overflowing",
       R"({"spec":{"containers":[{},{}]},"status":{"phase":"Running","containerStatuses":[
           {"restartCount":9223372036854775807},{"restartCount":9223372036854775807}]}})",
       {"0/2", "Running", "9223372036854775807", "", ""},
       Health::warn},
  };
  // The empty group is the core API group. It is part of the kind's identity: the same kind name
  // under "apps" gets the generic single cell instead of these five.
  expect_cells("", "Pod", cases);
}

// Init containers are scanned in order until one is unfinished. In "Init:1/2" the first number is
// how many finished before the stop and the second is the length of initContainerStatuses, not a
// number from spec. Restarts are summed up to and including the stopping container: counts of 2
// and 4 with a stop at the first give 2.
TEST(PodCellsFromObject, InitContainers) {
  // Finished means terminated with no non-zero integer exit code, or running with started true. An
  // unfinished one shows its reason, as in Init:ErrImagePull, or its exit code, as in
  // Init:ExitCode:1, and these are errors. PodInitializing is treated as no reason at all, so it
  // gives the plain Init:0/1 form with warn. App container states cannot replace an init text, yet
  // their ready and restart counts are still added.
  const ObjectCase cases[] = {
      {"first finished, second waiting to initialise and not running",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"state":{"terminated":{"exitCode":0,"reason":"Completed"}}},
           {"state":{"waiting":{"reason":"PodInitializing"}}}],
           "containerStatuses":[{"state":{"waiting":{"reason":"PodInitializing"}}}]}})",
       {"0/1", "Init:1/2", "0", "", ""},
       Health::warn},
      {"exit code 1 without reason",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"restartCount":2,"state":{"terminated":{"exitCode":1}}},{"restartCount":4}]}})",
       {"0/1", "Init:ExitCode:1", "2", "", ""},
       Health::error},
      {"exit code with a reason",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"state":{"terminated":{"exitCode":2,"reason":"Error"}}}]}})",
       {"0/1", "Init:Error", "0", "", ""},
       Health::error},
      {"waiting on an image",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"state":{"waiting":{"reason":"ErrImagePull"}}}]}})",
       {"0/1", "Init:ErrImagePull", "0", "", ""},
       Health::error},
      {"crash-looping init container",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"restartCount":4,"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})",
       {"0/1", "Init:CrashLoopBackOff", "4", "", ""},
       Health::error},
      {"running and started counts as finished (a sidecar)",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","initContainerStatuses":[
           {"restartCount":1,"started":true,"state":{"running":{}}}],
           "containerStatuses":[{"ready":true,"restartCount":2,"state":{"running":{}}}]}})",
       {"1/1", "Running", "3", "", ""},
       Health::ok},
      {"running but not started is still initialising",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"started":false,"state":{"running":{}}}]}})",
       {"0/1", "Init:0/1", "0", "", ""},
       Health::warn},
      {"exit code 0, a fraction or a missing code count as finished",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Running","initContainerStatuses":[
           {"state":{"terminated":{"exitCode":0}}},{"state":{"terminated":{"exitCode":1.5}}},
           {"state":{"terminated":{}}},{"state":{"terminated":"x"}}],
           "containerStatuses":[{"ready":true,"state":{"running":{}}}]}})",
       {"1/1", "Running", "0", "", ""},
       Health::ok},
      {"a non-object init status stops the scan at its position",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"restartCount":1,"state":{"terminated":{"exitCode":0}}},"bad",{"restartCount":9}]}})",
       {"0/1", "Init:1/3", "1", "", ""},
       Health::warn},
      {"an init text wins over the containers' states but their counts still add",
       R"({"spec":{"containers":[{}]},"status":{"phase":"Pending","initContainerStatuses":[
           {"state":{"waiting":{"reason":"PodInitializing"}}}],
           "containerStatuses":[{"ready":true,"restartCount":3,"state":{"waiting":{"reason":"CrashLoopBackOff"}}}]}})",
       {"1/1", "Init:0/1", "3", "", ""},
       Health::warn},
      {"being deleted wins over an init text",
       R"({"metadata":{"deletionTimestamp":"x"},"spec":{"containers":[{}]},"status":{"initContainerStatuses":[{}]}})",
       {"0/1", "Terminating", "0", "", ""},
       Health::warn},
  };
  expect_cells("", "Pod", cases);
}

// The restart time is the latest lastState.terminated.finishedAt across app and init containers,
// wherever it stands in the lists. The expected values are the input texts unchanged; in this
// fixed-width UTC form the latest time is also the greatest text.
TEST(RowFromObject, PodLastRestartIsTheLatestFinishTime) {
  const struct {
    const char* description;
    // JSON for the status member alone; the loop wraps it in a pod. Here "null" gives a status
    // that is present but null, which is a different input from a pod without the member.
    const char* status;
    // An absent value means that no usable finish time was found, and it is distinct from an empty
    // text. A numeric finishedAt such as 20240101 must also end up absent.
    std::optional<std::string> last_restart;
  } cases[] = {
      {"an init container finished later",
       R"({"containerStatuses":[{"lastState":{"terminated":{"finishedAt":"2024-01-02T00:00:00Z"}}}],
           "initContainerStatuses":[{"lastState":{"terminated":{"finishedAt":"2024-01-03T00:00:00Z"}}}]})",
       "2024-01-03T00:00:00Z"},
      {"the latest of several containers",
       R"({"containerStatuses":[{"lastState":{"terminated":{"finishedAt":"2024-01-05T00:00:00Z"}}},
                                {"lastState":{"terminated":{"finishedAt":"2024-01-04T00:00:00Z"}}}]})",
       "2024-01-05T00:00:00Z"},
      {"no last states", R"({"containerStatuses":[{"state":{"running":{}}}]})", std::nullopt},
      {"only texts count", R"({"containerStatuses":[{"lastState":{"terminated":{"finishedAt":20240101}}}]})",
       std::nullopt},
      {"no status", R"(null)", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    boost::json::object pod;
    // The metadata is the same in each case, so a differing restart time can only come from the
    // status.
    pod["metadata"] = boost::json::parse(R"({"name":"p","namespace":"ns","uid":"u"})");
    pod["status"] = boost::json::parse(c.status);
    const auto row = qm::row_from_object("", "Pod", pod);
    EXPECT_EQ(row.last_restart, c.last_restart);
  }
  // A Node is given the same lastState structure that dates a pod's restart and must still have no
  // restart time. The kind decides whether the field is filled, not the presence of the data.
  const auto node = qm::row_from_object(
      "", "Node",
      boost::json::parse(R"({"status":{"containerStatuses":[{"lastState":{"terminated":{"finishedAt":"x"}}}]}})"));
  EXPECT_FALSE(node.last_restart);
}

// Node cells are status, roles, kubelet version and internal IP. A missing Ready condition reads
// the same as one with status Unknown: NotReady, which is an error. A cordoned node keeps Ready
// with ",SchedulingDisabled" appended and drops from ok to warn.
TEST(CellsFromObject, Nodes) {
  // Roles are what follows "node-role.kubernetes.io/" in the label keys, ordered by key, so
  // control-plane precedes worker although the input lists worker first. A key with nothing after
  // the prefix sorts first and keeps its empty piece, giving ",a". Of two InternalIP addresses the
  // first in the list is taken.
  const ObjectCase cases[] = {
      {"ready and cordoned, roles sorted by label key",
       R"({"metadata":{"labels":{"node-role.kubernetes.io/worker":"","kubernetes.io/os":"linux",
           "node-role.kubernetes.io/control-plane":""}},"spec":{"unschedulable":true},
           "status":{"conditions":[{"type":"Ready","status":"True"}],"nodeInfo":{"kubeletVersion":"v1.36.2"},
           "addresses":[{"type":"Hostname","address":"n"},{"type":"InternalIP","address":"192.168.49.10"},
                        {"type":"InternalIP","address":"192.168.49.99"}]}})",
       {"Ready,SchedulingDisabled", "control-plane,worker", "v1.36.2", "192.168.49.10"},
       Health::warn},
      {"not ready and no roles",
       R"({"status":{"conditions":[{"type":"Ready","status":"Unknown"}]}})",
       {"NotReady", "<none>", "", ""},
       Health::error},
      {"unschedulable must be the boolean true",
       R"({"spec":{"unschedulable":"true"},"status":{"conditions":[{"type":"Ready","status":"True"}]}})",
       {"Ready", "<none>", "", ""},
       Health::ok},
      {"a role label with nothing after the prefix",
       R"({"metadata":{"labels":{"node-role.kubernetes.io/":"","node-role.kubernetes.io/a":""}}})",
       {"NotReady", ",a", "", ""},
       Health::error},
  };
  expect_cells("", "Node", cases);
}

// Both Event kinds give type, reason, object, count and message, but read them from different
// members: the core group uses involvedObject, count and message, while events.k8s.io uses
// regarding, series.count and note. The group therefore has to reach the rule along with the kind.
TEST(CellsFromObject, Events) {
  // A null count means one occurrence and reads 1, but an explicit 0 is kept, so the default must
  // not be applied to every value that tests false. The object's kind is lower-cased, and the
  // slash stays even when both kind and name are absent.
  const ObjectCase core[] = {
      {"warning with a count",
       R"({"type":"Warning","reason":"BackOff","involvedObject":{"kind":"Pod","name":"api-1"},"count":27,"message":"m"})",
       {"Warning", "BackOff", "pod/api-1", "27", "m"},
       Health::warn},
      {"null count reads 1",
       R"({"type":"Normal","reason":"X","involvedObject":{"kind":"Widget","name":"cog"},"count":null,"message":"m"})",
       {"Normal", "X", "widget/cog", "1", "m"},
       Health::neutral},
      {"count 0 stays 0", R"({"count":0})", {"", "", "/", "0", ""}, Health::neutral},
  };
  expect_cells("", "Event", core);
  // A deprecatedCount of 4 without a series still reads 1, because this rule looks at series.count
  // alone.
  const ObjectCase events[] = {
      {"series count and note",
       R"({"type":"Warning","reason":"Flaky","regarding":{"kind":"Widget","name":"cog"},"series":{"count":6},"note":"n"})",
       {"Warning", "Flaky", "widget/cog", "6", "n"},
       Health::warn},
      {"no series reads 1",
       R"({"type":"Normal","regarding":{"kind":"Node","name":"w"},"deprecatedCount":4})",
       {"Normal", "", "node/w", "1", ""},
       Health::neutral},
  };
  expect_cells("events.k8s.io", "Event", events);
}

// These kinds show counts of entries and no stored values. A container of the wrong JSON type
// counts as empty instead of failing.
TEST(CellsFromObject, ConfigAndNamespaces) {
  // The second cell is the number of keys in data; the values, empty here, have no influence on
  // it. Without data the count is 0 and not an empty text.
  const ObjectCase secrets[] = {
      {"opaque with two keys", R"({"type":"Opaque","data":{"a":"","b":""}})", {"Opaque", "2"}, Health::neutral},
      {"no data", R"({"type":"kubernetes.io/tls"})", {"kubernetes.io/tls", "0"}, Health::neutral},
  };
  expect_cells("", "Secret", secrets);
  // Keys of data and binaryData are added up: one plus two gives 3. An array in place of the data
  // object counts 0, although it has an element.
  const ObjectCase config_maps[] = {
      {"data and binary data", R"({"data":{"a":"1"},"binaryData":{"b":"","c":""}})", {"3"}, Health::neutral},
      {"data as an array counts nothing", R"({"data":["a"]})", {"0"}, Health::neutral},
  };
  expect_cells("", "ConfigMap", config_maps);
  // The reverse of the ConfigMap type check: secrets has to be an array, so an object with one
  // member counts 0.
  const ObjectCase accounts[] = {
      {"one secret", R"({"secrets":[{"name":"t"}]})", {"1"}, Health::neutral},
      {"secrets as an object count nothing", R"({"secrets":{"a":1}})", {"0"}, Health::neutral},
  };
  expect_cells("", "ServiceAccount", accounts);
  // The phase is both the text and the source of the health: Active is ok and Terminating is warn,
  // here without any deletionTimestamp.
  const ObjectCase namespaces[] = {
      {"active", R"({"status":{"phase":"Active"}})", {"Active"}, Health::ok},
      {"terminating", R"({"status":{"phase":"Terminating"}})", {"Terminating"}, Health::warn},
  };
  expect_cells("", "Namespace", namespaces);
}

// Endpoints have a single cell, and empty text goes with warn there: without a complete address
// and port pair nothing can be reached. Services have type, cluster IP, external addresses and
// ports.
TEST(CellsFromObject, EndpointsAndServices) {
  // Pairs are made address by address, each with its subset's ports, and at most four are shown.
  // Six addresses with one port make 6 pairs, so the text ends in " + 2 more"; subsets of 2x2 and
  // 1x1 make 5, leaving 1 more. Exactly four pairs get no suffix. A port entry without a number
  // still forms a pair and prints 0.
  const ObjectCase endpoints[] = {
      {"six addresses and one port",
       R"({"subsets":[{"addresses":[{"ip":"10.0.0.1"},{"ip":"10.0.0.2"},{"ip":"10.0.0.3"},{"ip":"10.0.0.4"},
           {"ip":"10.0.0.5"},{"ip":"10.0.0.6"}],"ports":[{"port":8080}]}]})",
       {"10.0.0.1:8080,10.0.0.2:8080,10.0.0.3:8080,10.0.0.4:8080 + 2 more"},
       Health::ok},
      {"addresses without ports", R"({"subsets":[{"addresses":[{"ip":"10.0.0.1"}]}]})", {""}, Health::warn},
      {"each address with every port, subsets in order",
       R"({"subsets":[{"addresses":[{"ip":"a"},{"ip":"b"}],"ports":[{"port":80},{"name":"x"}]},
           {"addresses":[{"ip":"c"}],"ports":[{"port":53}]}]})",
       {"a:80,a:0,b:80,b:0 + 1 more"},
       Health::ok},
      {"four pairs are all shown",
       R"({"subsets":[{"addresses":[{"ip":"a"},{"ip":"b"}],"ports":[{"port":1},{"port":2}]}]})",
       {"a:1,a:2,b:1,b:2"},
       Health::ok},
      {"no subsets", R"({})", {""}, Health::warn},
  };
  expect_cells("", "Endpoints", endpoints);
  // External addresses are the ingress entries first, each by ip or, when that is missing or
  // empty, by hostname, and then spec.externalIPs. A null among those leaves an empty piece and
  // the number 5 prints as text. With no addresses the cell is "-", which is a warning for a
  // LoadBalancer but neutral for other types here. A nodePort of 0 is left out like a missing one,
  // hence "0/" and not "0:0/".
  const ObjectCase services[] = {
      {"load balancer without ingress or external IPs",
       R"({"spec":{"type":"LoadBalancer","clusterIP":"10.0.0.2","ports":[{"port":80,"nodePort":30080,"protocol":"TCP"},
           {"port":443,"protocol":"TCP"}]}})",
       {"LoadBalancer", "10.0.0.2", "-", "80:30080/TCP 443/TCP"},
       Health::warn},
      {"load balancer with an ip, a hostname and external IPs",
       R"({"spec":{"type":"LoadBalancer","clusterIP":"c","externalIPs":["198.51.100.7",null,5]},
           "status":{"loadBalancer":{"ingress":[{"ip":"203.0.113.10"},{"hostname":"lb.example.com"},{"ip":"","hostname":"h"}]}}})",
       {"LoadBalancer", "c", "203.0.113.10,lb.example.com,h,198.51.100.7,,5", ""},
       Health::neutral},
      {"node port without external addresses is neutral",
       R"({"spec":{"type":"NodePort","clusterIP":"c","ports":[{"port":53,"nodePort":30887,"protocol":"UDP"}]}})",
       {"NodePort", "c", "-", "53:30887/UDP"},
       Health::neutral},
      {"a port without number or protocol",
       R"({"spec":{"type":"ClusterIP","ports":[{"nodePort":0}]}})",
       {"ClusterIP", "", "-", "0/"},
       Health::neutral},
  };
  expect_cells("", "Service", services);
}

// Volumes and claims both shorten access modes and take health from the phase, but their columns
// come in a different order and a claim reads its capacity from status, not spec.
TEST(CellsFromObject, Storage) {
  // The four known modes become RWO, ROX, RWX and RWOP in the order given. An unknown mode keeps
  // its full text, and a non-text one leaves an empty piece, which is why the expected list ends
  // in a comma. A null claimRef gives an empty cell and not "/". Bound is ok, Released warn and
  // Failed error.
  const ObjectCase volumes[] = {
      {"bound with a claim",
       R"({"spec":{"capacity":{"storage":"10Gi"},"accessModes":["ReadWriteOnce"],"persistentVolumeReclaimPolicy":"Retain",
           "claimRef":{"namespace":"demo","name":"data-db-0"}},"status":{"phase":"Bound"}})",
       {"10Gi", "RWO", "Retain", "Bound", "demo/data-db-0"},
       Health::ok},
      {"every access mode, an unknown one and a non-text one",
       R"({"spec":{"accessModes":["ReadOnlyMany","ReadWriteMany","ReadWriteOncePod","Other",7],"claimRef":null},
           "status":{"phase":"Released"}})",
       {"", "ROX,RWX,RWOP,Other,", "", "Released", ""},
       Health::warn},
      {"failed", R"({"status":{"phase":"Failed"}})", {"", "", "", "Failed", ""}, Health::error},
  };
  expect_cells("", "PersistentVolume", volumes);
  // Capacity is what was actually provided, so a pending claim shows none, while its storage class
  // is already known from spec.
  const ObjectCase claims[] = {
      {"bound",
       R"({"spec":{"volumeName":"pv-1","accessModes":["ReadWriteOnce"],"storageClassName":"standard"},
           "status":{"phase":"Bound","capacity":{"storage":"1Gi"}}})",
       {"Bound", "pv-1", "1Gi", "RWO", "standard"},
       Health::ok},
      {"pending",
       R"({"spec":{"storageClassName":"fast"},"status":{"phase":"Pending"}})",
       {"Pending", "", "", "", "fast"},
       Health::warn},
  };
  expect_cells("", "PersistentVolumeClaim", claims);
}

// Workload health compares ready with desired: none of 3 is an error, 2 of 3 a warning, all ready
// ok, and a desired count of 0 neutral, so a workload scaled down on purpose does not look broken.
TEST(CellsFromObject, Workloads) {
  // Deployment cells are ready/desired, updated, available and images. Counters missing from
  // status read 0. Each image is cut after its last slash, so "ghcr.io/example/api:2.4.1" shows as
  // "api:2.4.1", and the tag is kept.
  const ObjectCase deployments[] = {
      {"ready missing",
       R"({"spec":{"replicas":3,"template":{"spec":{"containers":[{"image":"ghcr.io/example/api:2.4.1"},{"image":"nginx:1.25"}]}}},
           "status":{"updatedReplicas":3}})",
       {"0/3", "3", "0", "api:2.4.1, nginx:1.25"},
       Health::error},
      {"scaled to 0", R"({"spec":{"replicas":0}})", {"0/0", "0", "0", ""}, Health::neutral},
      {"all ready",
       R"({"spec":{"replicas":2},"status":{"readyReplicas":2,"updatedReplicas":2,"availableReplicas":2}})",
       {"2/2", "2", "2", ""},
       Health::ok},
  };
  expect_cells("apps", "Deployment", deployments);
  const ObjectCase stateful_sets[] = {
      {"2 of 3",
       R"({"spec":{"replicas":3,"template":{"spec":{"containers":[{"image":"postgres:16.1"}]}}},"status":{"readyReplicas":2}})",
       {"2/3", "postgres:16.1"},
       Health::warn},
  };
  expect_cells("apps", "StatefulSet", stateful_sets);
  // A DaemonSet has no replica count in spec, so the desired number comes from
  // status.desiredNumberScheduled; the cells are desired, current, ready and available.
  const ObjectCase daemon_sets[] = {
      {"desired 3 ready 2",
       R"({"status":{"desiredNumberScheduled":3,"currentNumberScheduled":3,"numberReady":2,"numberAvailable":2}})",
       {"3", "3", "2", "2"},
       Health::warn},
  };
  expect_cells("apps", "DaemonSet", daemon_sets);
  // Desired, current and ready are separate cells here, not a fraction. The first case omits
  // readyReplicas, which still has to print 0.
  const ObjectCase replica_sets[] = {
      {"old replica set", R"({"spec":{"replicas":0},"status":{"replicas":0}})", {"0", "0", "0"}, Health::neutral},
      {"3 of 3", R"({"spec":{"replicas":3},"status":{"replicas":3,"readyReplicas":3}})", {"3", "3", "3"}, Health::ok},
  };
  expect_cells("apps", "ReplicaSet", replica_sets);
}

// A job shows succeeded/completions and a status text. Conditions count only with status "True",
// so a Failed condition that is "False" lets the active pod decide and the job reads Running.
TEST(CellsFromObject, JobsAndCronJobs) {
  // Failed beats Complete even when Complete comes first in the list. Completions that are missing
  // or not an integer read 1, so the text "2" gives 0/1. With no true condition and nothing active
  // the job is Pending, which is neutral.
  const ObjectCase jobs[] = {
      {"failed and complete both true: failed",
       R"({"spec":{"completions":1},"status":{"conditions":[{"type":"Complete","status":"True"},{"type":"Failed","status":"True"}]}})",
       {"0/1", "Failed"},
       Health::error},
      {"completions missing, one succeeded",
       R"({"status":{"succeeded":1,"conditions":[{"type":"Complete","status":"True"}]}})",
       {"1/1", "Complete"},
       Health::ok},
      {"failed condition false, active",
       R"({"spec":{"completions":3},"status":{"active":1,"conditions":[{"type":"Failed","status":"False"}]}})",
       {"0/3", "Running"},
       Health::neutral},
      {"nothing active", R"({"spec":{"completions":"2"}})", {"0/1", "Pending"}, Health::neutral},
  };
  expect_cells("batch", "Job", jobs);
  // The third cell is the length of the status.active array. Only the boolean true suspends; the
  // text "true" prints false. Suspension does not affect health.
  const ObjectCase cron_jobs[] = {
      {"suspended",
       R"({"spec":{"schedule":"*/15 * * * *","suspend":true},"status":{"active":[{},{}],"lastScheduleTime":"2026-12-17T02:00:00Z"}})",
       {"*/15 * * * *", "true", "2", "2026-12-17T02:00:00Z"},
       Health::neutral},
      {"suspend as a text is not a boolean",
       R"({"spec":{"schedule":"0 2 * * *","suspend":"true"}})",
       {"0 2 * * *", "false", "0", ""},
       Health::neutral},
  };
  expect_cells("batch", "CronJob", cron_jobs);
}

TEST(CellsFromObject, AutoscalersIngressesAndBindings) {
  // Current replicas reaching the maximum (10 of 10) give a warning, since no room to scale is
  // left. A maximum of 0 is excluded from that, although 0 of 0 would also be equal. A missing
  // minimum reads 1, while an explicit 0 stays 0.
  const ObjectCase autoscalers[] = {
      {"at max",
       R"({"spec":{"scaleTargetRef":{"kind":"Deployment","name":"web"},"minReplicas":2,"maxReplicas":10},"status":{"currentReplicas":10}})",
       {"Deployment/web", "2", "10", "10"},
       Health::warn},
      {"min missing reads 1",
       R"({"spec":{"scaleTargetRef":{"kind":"Deployment","name":"api"},"maxReplicas":6},"status":{"currentReplicas":3}})",
       {"Deployment/api", "1", "6", "3"},
       Health::neutral},
      {"max 0",
       R"({"spec":{"minReplicas":0,"maxReplicas":0},"status":{"currentReplicas":0}})",
       {"/", "0", "0", "0"},
       Health::neutral},
  };
  expect_cells("autoscaling", "HorizontalPodAutoscaler", autoscalers);
  // A rule without a host keeps its place as an empty piece, so the second case reads ", a". Hosts
  // and addresses are joined with a comma and a space, unlike the bare comma used for services.
  const ObjectCase ingresses[] = {
      {"two hosts and two addresses",
       R"({"spec":{"ingressClassName":"nginx","rules":[{"host":"web.example.com"},{"host":"api.example.com"}]},
           "status":{"loadBalancer":{"ingress":[{"ip":"203.0.113.20"},{"ip":"203.0.113.21"}]}}})",
       {"nginx", "web.example.com, api.example.com", "203.0.113.20, 203.0.113.21"},
       Health::neutral},
      {"a rule without host", R"({"spec":{"rules":[{"http":{}},{"host":"a"}]}})", {"", ", a", ""}, Health::neutral},
  };
  expect_cells("networking.k8s.io", "Ingress", ingresses);
  // Subjects print as kind:name in list order. The service account's namespace is dropped, so
  // equal names from two namespaces would look alike.
  const ObjectCase bindings[] = {
      {"subjects in list order",
       R"({"roleRef":{"kind":"ClusterRole","name":"edit"},"subjects":[{"kind":"User","name":"bob"},
           {"kind":"ServiceAccount","name":"builder","namespace":"demo"},{"kind":"Group","name":"devs"}]})",
       {"ClusterRole/edit", "User:bob, ServiceAccount:builder, Group:devs"},
       Health::neutral},
      {"no subjects", R"({"roleRef":{"kind":"ClusterRole","name":"view"}})", {"ClusterRole/view", ""}, Health::neutral},
  };
  expect_cells("rbac.authorization.k8s.io", "RoleBinding", bindings);
  // The same table is run again because both binding kinds must give identical cells and health.
  expect_cells("rbac.authorization.k8s.io", "ClusterRoleBinding", bindings);
}

// A kind without its own rule gets exactly one cell, taken from its conditions, and neutral health
// when there is nothing to judge by.
TEST(CellsFromObject, OtherKindsTakeTheGenericRule) {
  const ObjectCase cases[] = {
      {"ready condition true",
       R"({"status":{"conditions":[{"type":"Ready","status":"True"}]}})",
       {"Ready"},
       Health::ok},
      {"nothing to go by", R"({"spec":{}})", {""}, Health::neutral},
  };
  expect_cells("example.com", "Widget", cases);
  // Kind identity is exact: a lower-case pod is not a Pod.
  expect_cells("", "pod", cases);
  // The group must match as well as the kind: under "apps" a Pod falls back to the generic single
  // cell instead of the five pod cells.
  expect_cells("apps", "Pod", cases);
}

// Covers what a row adds to the cells: identity, namespace and creation time, and the effect of
// deletion on health.
TEST(RowFromObject, MetadataAndDeletion) {
  auto row = qm::row_from_object(
      "apps", "Deployment",
      boost::json::parse(
          R"({"metadata":{"name":"web","namespace":"demo","uid":"d-1","creationTimestamp":"2026-12-17T03:40:00Z",
          "deletionTimestamp":"2026-12-17T03:41:00Z"},"spec":{"replicas":1},"status":{"readyReplicas":1}})"));
  EXPECT_EQ(row.uid, "d-1");
  EXPECT_EQ(row.name, "web");
  EXPECT_EQ(row.namespace_, "demo");
  EXPECT_EQ(row.created, "2026-12-17T03:40:00Z");
  // Deletion changes only the health here: the ready text stays 1/1, unlike a pod, whose status
  // text becomes Terminating. The updated and available counters are absent from the input and
  // read 0, and without a pod template the image cell is empty.
  EXPECT_EQ(row.cells, (Texts{"1/1", "0", "0", ""}));
  EXPECT_EQ(row.health, Health::warn);
  row = qm::row_from_object("", "Namespace", boost::json::parse(R"({"status":{"phase":"Active"}})"));
  // With no metadata the uid is not left empty; it becomes "/", with neither a namespace nor a
  // name around the slash.
  EXPECT_EQ(row.uid, "/");
  // A missing namespace is an absent optional and not an empty text.
  EXPECT_FALSE(row.namespace_);
  EXPECT_EQ(row.health, Health::ok);
  // A JSON string in place of the object must not throw. The row keeps the Namespace's single
  // column with empty text, and because that phase is not Active the health is warn.
  row = qm::row_from_object("", "Namespace", boost::json::parse(R"("not an object")"));
  EXPECT_EQ(row.cells, (Texts{""}));
  EXPECT_EQ(row.health, Health::warn);
}

}  // namespace
