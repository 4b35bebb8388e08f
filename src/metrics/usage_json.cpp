/*
 * Turns each finished usage report into JSON text in one forward pass, appending to a local string
 * through a JsonWriter. The order of the calls is the order of the members in the answer, and each
 * object or array opened must be closed before the string is returned. Two helpers write the
 * members that answers share, so a change to a helper reaches both of its callers. Nothing is
 * computed, sorted or filtered here.
 */
#include "metrics/usage_json.hpp"

#include "codec/json_writer.hpp"
#include "metrics/number_json.hpp"

namespace qm::metrics {

namespace {

// The members a top pod and a pod's usage share, in the order both answers give them; the object stays open.
void open_pod_usage(JsonWriter& w, std::string_view namespace_, std::string_view name, double cpu, double mem) {
  w.begin_object().field("namespace").text(namespace_).field("name").text(name);
  w.field("cpu").value(json_append_f64, cpu).field("mem").value(json_append_f64, mem);
}

// cpuRequest, memRequest, cpuLimit and memLimit, as a pod and a pod's history total them.
void pod_totals(JsonWriter& w, double cpu_request, double mem_request, const std::optional<double>& cpu_limit,
                const std::optional<double>& mem_limit) {
  w.field("cpuRequest").value(json_append_f64, cpu_request).field("memRequest").value(json_append_f64, mem_request);
  // A request total is a plain number, while a limit total may be absent and so needs the optional
  // form.
  w.field("cpuLimit").value(json_append_optional_f64, cpu_limit);
  w.field("memLimit").value(json_append_optional_f64, mem_limit);
}

}  // namespace

std::string node_usage_json(const NodeUsageReport& report) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().field("available").boolean(report.available).field("nodes").begin_array();
  for (const NodeUsageEntry& node : report.nodes) {
    w.begin_object().field("name").text(node.name);
    // Usage is optional because a node can be missing from the metrics, which must stay distinct
    // from a usage of 0.
    w.field("cpu").value(json_append_optional_f64, node.cpu).field("mem").value(json_append_optional_f64, node.mem);
    w.field("cpuAllocatable").value(json_append_f64, node.cpu_allocatable);
    w.field("memAllocatable").value(json_append_f64, node.mem_allocatable);
    w.field("cpuRequested").value(json_append_f64, node.cpu_requested);
    w.field("memRequested").value(json_append_f64, node.mem_requested);
    w.field("pods").count(node.pods).end_object();
  }
  w.end_array().field("top").begin_array();
  for (const TopPod& pod : report.top) {
    open_pod_usage(w, pod.namespace_, pod.name, pod.cpu, pod.mem);
    // Closes the object the helper left open; a top pod has no totals.
    w.end_object();
  }
  w.end_array().end_object();
  return out;
}

std::string pod_usage_json(const PodUsageReport& report) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().field("available").boolean(report.available).field("pods").begin_array();
  for (const PodUsageEntry& pod : report.pods) {
    open_pod_usage(w, pod.namespace_, pod.name, pod.cpu, pod.mem);
    // Continues the same open object, so the totals become members of the pod itself.
    pod_totals(w, pod.cpu_request, pod.mem_request, pod.cpu_limit, pod.mem_limit);
    w.end_object();
  }
  w.end_array().end_object();
  return out;
}

std::string pod_history_json(const PodHistoryReport& report) {
  std::string out;
  JsonWriter w(out);
  w.begin_object().field("available").boolean(report.available).field("samples").begin_array();
  for (const UsageSample& sample : report.samples) {
    w.begin_object().field("t").integer(sample.t);
    // Samples are 32-bit floats: widened to double, 0.1f is 0.10000000149011612, hence the f32
    // form here and the f64 form for the containers.
    w.field("cpu").value(json_append_f32, sample.cpu).field("mem").value(json_append_f32, sample.mem).end_object();
  }
  w.end_array().field("containers").begin_array();
  for (const ContainerUsageDetail& container : report.containers) {
    w.begin_object().field("name").text(container.name);
    w.field("cpu").value(json_append_f64, container.cpu).field("mem").value(json_append_f64, container.mem);
    w.field("cpuLimit").value(json_append_optional_f64, container.cpu_limit);
    w.field("memLimit").value(json_append_optional_f64, container.mem_limit);
    w.field("cpuRequest").value(json_append_f64, container.cpu_request);
    w.field("memRequest").value(json_append_f64, container.mem_request).end_object();
  }
  w.end_array();
  // The root object is still open, so these totals are the pod's, beside the container list.
  pod_totals(w, report.cpu_request, report.mem_request, report.cpu_limit, report.mem_limit);
  w.end_object();
  return out;
}

}  // namespace qm::metrics
