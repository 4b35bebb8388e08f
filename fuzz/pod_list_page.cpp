// A page of the cluster's pod list through the pod-spec cache's reader, which keeps only a few fields while it
// parses. Checked against the same page read whole and looked up by JSON Pointer, the plain way: the same pods in
// the same order with the same keys, nodes, phases, containers and quantities, and the same continue token; and a
// body the whole reader refuses is refused too.
#include <boost/json.hpp>

#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "metrics/pod_list_page.hpp"
#include "metrics/quantity.hpp"

namespace json = boost::json;
using qm::fuzz::require;
using namespace qm::metrics;

namespace {

// The error code overload reports a missing member or a scalar in the middle of the path as null
// instead of throwing. The result points into the given value, so that value must outlive it.
const json::value* at(const json::value& value, std::string_view pointer) {
  boost::system::error_code ec;
  return value.find_pointer(pointer, ec);
}

// Absent and not a string both come back as nullopt, while an empty string stays a present value;
// callers that don't care add value_or("").
std::optional<std::string> text_at(const json::value& value, std::string_view pointer) {
  const json::value* found = at(value, pointer);
  if (!found || !found->is_string()) return std::nullopt;
  return std::string(found->get_string());
}

// Only a JSON string reaches the parser: "cpu": "2" is parsed, but the bare number "cpu": 2 counts
// as absent, as does a text the parser refuses.
template <class Parse>
std::optional<double> quantity_at(const json::value& value, std::string_view pointer, Parse parse) {
  auto text = text_at(value, pointer);
  return text ? parse(*text) : std::nullopt;
}

PodListPage plain_reading(const json::value& page) {
  PodListPage out;
  out.continue_token = text_at(page, "/metadata/continue").value_or("");
  const json::object* object = page.if_object();
  const json::value* items = object ? object->if_contains("items") : nullptr;
  // The token is already set here, so a page without an items array still returns it, with no
  // pods.
  if (!items || !items->is_array()) return out;
  for (const json::value& item : items->get_array()) {
    PodSpecEntry entry;
    entry.node_name = text_at(item, "/spec/nodeName");
    const auto phase = text_at(item, "/status/phase");
    // A missing phase compares unequal to both texts, so such a pod counts as active.
    entry.active = !(phase == "Succeeded" || phase == "Failed");
    const json::value* containers = at(item, "/spec/containers");
    if (containers && containers->is_array()) {
      for (const json::value& c : containers->get_array()) {
        // An absent request becomes 0.0, but an absent limit stays nullopt, which keeps "no limit"
        // apart from a limit of zero.
        entry.containers.push_back(
            ContainerResources{text_at(c, "/name").value_or(""),
                               quantity_at(c, "/resources/requests/cpu", parse_cpu_quantity).value_or(0.0),
                               quantity_at(c, "/resources/requests/memory", parse_memory_quantity).value_or(0.0),
                               quantity_at(c, "/resources/limits/cpu", parse_cpu_quantity),
                               quantity_at(c, "/resources/limits/memory", parse_memory_quantity)});
      }
    }
    // Every item adds an entry, whatever its form: "items": [1] gives one active pod with an empty
    // key, no node and no containers. Skipping it would shift the positions that same_pods
    // compares.
    out.pods.emplace_back(
        PodKey{text_at(item, "/metadata/namespace").value_or(""), text_at(item, "/metadata/name").value_or("")},
        std::move(entry));
  }
  return out;
}

// NaN is the one value unequal to itself, so two NaN readings count as equal.
bool same_number(double a, double b) { return a == b || (a != a && b != b); }
bool same_limit(const std::optional<double>& a, const std::optional<double>& b) {
  return a.has_value() == b.has_value() && (!a || same_number(*a, *b));
}

// Pods and containers are compared by position, so a different order fails. The size checks come
// first because the loops index both sides by the length of a.
bool same_pods(const PodListPage& a, const PodListPage& b) {
  if (a.pods.size() != b.pods.size() || a.continue_token != b.continue_token) return false;
  for (std::size_t i = 0; i < a.pods.size(); ++i) {
    const auto& [key_a, pod_a] = a.pods[i];
    const auto& [key_b, pod_b] = b.pods[i];
    if (!(key_a == key_b) || pod_a.node_name != pod_b.node_name || pod_a.active != pod_b.active) return false;
    if (pod_a.containers.size() != pod_b.containers.size()) return false;
    for (std::size_t j = 0; j < pod_a.containers.size(); ++j) {
      const ContainerResources& x = pod_a.containers[j];
      const ContainerResources& y = pod_b.containers[j];
      if (x.name != y.name || !same_number(x.cpu_request, y.cpu_request) ||
          !same_number(x.mem_request, y.mem_request) || !same_limit(x.cpu_limit, y.cpu_limit) ||
          !same_limit(x.mem_limit, y.mem_limit)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = qm::fuzz::input_text(data, size);
  auto streamed = read_pod_list_page(body);
  auto whole = qm::json_parse(body);
  // This must precede the dereferences below: once whole holds a value, streamed does too.
  require(streamed.has_value() == whole.has_value(), "the page reader refuses exactly the bodies that are not JSON");
  if (!whole) return 0;
  require(same_pods(*streamed, plain_reading(*whole)), "the page reader keeps what the whole value holds");
  return 0;
}
