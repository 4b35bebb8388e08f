/*
 * Turns a resource's full JSON object into a table row. row_from_object gets the cells and health
 * from cells_from_object, which switches on the kind to a builder or falls back to generic_status,
 * and joins them with the metadata; pods also get the time of their last restart. A builder must
 * emit its cells in the order of that kind's display_columns, because cells carry no names. Where
 * a health rule reads a text that is later moved into the cells, the health is computed first. The
 * functions share no mutable state.
 */
#include "rows/object_rows.hpp"

#include "codec/json_read.hpp"
#include "rows/health.hpp"
#include "rows/row_base.hpp"

#include <algorithm>
#include <limits>
#include <optional>

namespace qm {
namespace {

// Null both for a missing path and for a value of another type, so callers need one test.
const boost::json::array* array_at(const boost::json::value& root, JsonPath path) noexcept {
  const auto* value = json_value_at(root, path);
  return value ? value->if_array() : nullptr;
}

// Every element of the array at `path`; none when it is missing or not an array.
std::span<const boost::json::value> elements_at(const boost::json::value& root, JsonPath path) noexcept {
  const auto* array = array_at(root, path);
  if (!array) return {};
  return {array->data(), array->size()};
}

std::string join(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    // Empty texts keep their place: "a", "" and "b" join to "a,,b".
    if (i > 0) out += separator;
    out += texts[i];
  }
  return out;
}

std::string pair_text(std::string_view first, std::string_view second, char separator = '/') {
  std::string out;
  out.reserve(first.size() + second.size() + 1);
  out.append(first).push_back(separator);
  out.append(second);
  return out;
}

std::string ratio_text(std::int64_t first, std::int64_t second) {
  return pair_text(std::to_string(first), std::to_string(second));
}

// The integer at a path, or 1 when it is missing or not a 64-bit integer.
std::int64_t int_or_one(const boost::json::value& root, JsonPath path) noexcept {
  return json_exact_int(json_value_at(root, path)).value_or(1);
}

// Sums of counts the cluster reports stay sane on absurd input instead of overflowing.
std::int64_t saturating_add(std::int64_t a, std::int64_t b) noexcept {
  std::int64_t sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Addition overflows only when both operands have the same sign, so the sign of `b` alone tells
  // which limit was passed.
  return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

std::string ascii_lower(std::string text) {
  // Changes A to Z only and ignores the locale; bytes of multi-byte UTF-8 characters pass through
  // untouched.
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The ip of a load-balancer ingress entry, or its hostname when the ip is empty.
std::string ingress_address(const boost::json::value& entry) {
  auto ip = json_text_at(entry, {"ip"});
  return ip.empty() ? json_text_at(entry, {"hostname"}) : ip;
}

// Gives one text per list entry, so the result is empty only when the list is. service_cells
// relies on that to tell whether an external address exists.
std::vector<std::string> load_balancer_addresses(const boost::json::value& object) {
  std::vector<std::string> addresses;
  for (const auto& entry : elements_at(object, {"status", "loadBalancer", "ingress"}))
    addresses.push_back(ingress_address(entry));
  return addresses;
}

// Shortens the known modes, so ReadWriteOnce with ReadOnlyMany shows as "RWO,ROX". An unknown mode
// is kept as it is, and an element that is not a string leaves an empty place.
std::string access_modes(const boost::json::value& object) {
  std::vector<std::string> modes;
  for (const auto& element : elements_at(object, {"spec", "accessModes"})) {
    const auto* mode = element.if_string();
    if (!mode) {
      modes.emplace_back();
    } else if (*mode == "ReadWriteOnce") {
      modes.emplace_back("RWO");
    } else if (*mode == "ReadOnlyMany") {
      modes.emplace_back("ROX");
    } else if (*mode == "ReadWriteMany") {
      modes.emplace_back("RWX");
    } else if (*mode == "ReadWriteOncePod") {
      modes.emplace_back("RWOP");
    } else {
      modes.emplace_back(*mode);
    }
  }
  return join(modes, ",");
}

// The image of every container with its registry and path cut off: "ghcr.io/example/api:2.4.1" shows as
// "api:2.4.1".
std::string images(const boost::json::value& object) {
  std::vector<std::string> names;
  for (const auto& container : elements_at(object, {"spec", "template", "spec", "containers"})) {
    auto image = json_text_at(container, {"image"});
    const auto slash = image.rfind('/');
    // Cutting at the last slash also removes a registry port, while the tag after the name
    // survives. An image without a slash is kept whole.
    names.push_back(slash == std::string::npos ? std::move(image) : image.substr(slash + 1));
  }
  return join(names, ", ");
}

// The text of an integer exit code other than 0; nothing for 0, a fraction or a non-number.
std::optional<std::string> nonzero_exit_code(const boost::json::value* code) {
  if (!code) return std::nullopt;
  // Boost.JSON keeps integers as signed or unsigned 64-bit values, so both forms are tested; a
  // double matches neither and counts as no code.
  if (const auto* number = code->if_int64()) {
    if (*number != 0) return std::to_string(*number);
  } else if (const auto* number = code->if_uint64()) {
    if (*number != 0) return std::to_string(*number);
  }
  return std::nullopt;
}

// Walks the init containers in order; an init text ends the walk at the first one that is not finished.
std::optional<std::string> init_containers_text(const boost::json::value& pod_status, std::int64_t& restarts) {
  const auto statuses = elements_at(pod_status, {"initContainerStatuses"});
  const auto count = static_cast<std::int64_t>(statuses.size());
  // `i` is the number of init containers finished so far: stopping at index 1 of 3 gives
  // "Init:1/3", which pod_health reads as a warning because a digit follows the colon.
  const auto position = [&](std::size_t i) { return "Init:" + ratio_text(static_cast<std::int64_t>(i), count); };
  for (std::size_t i = 0; i < statuses.size(); ++i) {
    const auto& status = statuses[i];
    if (!status.is_object()) return position(i);
    // Added before the state is examined, so the container that ends the walk is still counted;
    // the ones after it are not.
    restarts = saturating_add(restarts, json_int_at(status, {"restartCount"}));
    const auto& state = json_member(status, "state");
    if (const auto* terminated = json_value_at(state, {"terminated"}); json_present(terminated)) {
      if (auto code = nonzero_exit_code(json_value_at(*terminated, {"exitCode"}))) {
        auto reason = json_text_at(*terminated, {"reason"});
        // With exit code 137 and no reason the text is "Init:ExitCode:137". No digit follows
        // "Init:", so pod_health makes it an error, unlike a progress text.
        return reason.empty() ? "Init:ExitCode:" + *code : "Init:" + reason;
      }
      continue;  // finished: exit code 0, none, or not a whole number
    }
    if (const auto* waiting = json_value_at(state, {"waiting"}); json_present(waiting)) {
      auto reason = json_text_at(*waiting, {"reason"});
      // PodInitializing is the ordinary wait for a turn, so it falls through to the progress text;
      // another reason, such as CrashLoopBackOff, is shown by name.
      if (!reason.empty() && reason != "PodInitializing") return "Init:" + reason;
    }
    // An init container that keeps running beside the others never terminates, so having started
    // counts as done. Without this a pod with such a sidecar would stay at "Init:0/1".
    if (json_present(json_value_at(state, {"running"})) && json_true_at(status, {"started"})) continue;
    return position(i);
  }
  // No init container holds the pod back, or there are none; the caller then derives the text from
  // the main containers.
  return std::nullopt;
}

// The reason of a terminated container, else its signal, else its exit code.
std::string terminated_text(const boost::json::value& terminated) {
  auto reason = json_text_at(terminated, {"reason"});
  if (!reason.empty()) return reason;
  // Signal 0 means that none was given, so the exit code is used, and "ExitCode:0" is a possible
  // result.
  if (const auto signal = json_int_at(terminated, {"signal"}); signal != 0) return "Signal:" + std::to_string(signal);
  return "ExitCode:" + std::to_string(json_int_at(terminated, {"exitCode"}));
}

// Finds the latest end of a previous run among main and init containers; without one there is no
// last restart.
std::optional<std::string> pod_last_restart(const boost::json::value& pod) {
  const auto& pod_status = json_member(pod, "status");
  std::optional<std::string_view> latest;
  for (std::string_view list : {"containerStatuses", "initContainerStatuses"}) {
    for (const auto& status : elements_at(pod_status, {list})) {
      const auto* finished = json_value_at(status, {"lastState", "terminated", "finishedAt"});
      if (!finished || !finished->is_string()) continue;
      std::string_view text = finished->get_string();
      // Timestamps are compared as text, which follows time order as long as they share one
      // fixed-width UTC format. The view points into the pod's JSON and is copied only on return.
      if (!latest || text >= *latest) latest = text;
    }
  }
  if (!latest) return std::nullopt;
  return std::string(*latest);
}

RowCells node_cells(const boost::json::value& node) {
  const bool ready = condition_is_true(find_condition(node, "Ready"));
  const bool unschedulable = json_true_at(node, {"spec", "unschedulable"});
  std::string status = ready ? "Ready" : "NotReady";
  if (unschedulable) status += ",SchedulingDisabled";

  constexpr std::string_view role_prefix = "node-role.kubernetes.io/";
  std::vector<std::string_view> role_keys;
  if (const auto* labels = json_value_at(node, {"metadata", "labels"}); labels && labels->is_object()) {
    for (const auto& label : labels->get_object())
      if (label.key().starts_with(role_prefix)) role_keys.push_back(label.key());
  }
  // Sorting makes the cell independent of the order of the labels. The keys share one prefix, so
  // this sorts by role name.
  std::sort(role_keys.begin(), role_keys.end());
  std::string roles;
  for (std::size_t i = 0; i < role_keys.size(); ++i) {
    if (i > 0) roles += ',';
    roles += role_keys[i].substr(role_prefix.size());
  }
  if (role_keys.empty()) roles = "<none>";

  std::string internal_ip;
  for (const auto& address : elements_at(node, {"status", "addresses"})) {
    if (json_string_at(address, {"type"}) == "InternalIP") {
      internal_ip = json_text_at(address, {"address"});
      // The first InternalIP wins; a node with several addresses of that type shows just one.
      break;
    }
  }
  return {{std::move(status), std::move(roles), json_text_at(node, {"status", "nodeInfo", "kubeletVersion"}),
           std::move(internal_ip)},
          node_health(ready, unschedulable)};
}

// Serves both event APIs, which hold the same facts under different member names; the caller
// passes the names. An event about the Pod "api" shows "pod/api", and a missing count shows as 1,
// since the event itself happened once.
RowCells event_cells(const boost::json::value& event, std::string_view object_member, JsonPath count_path,
                     std::string_view message_member) {
  auto type = json_text_at(event, {"type"});
  const auto health = event_health(type);
  auto object = pair_text(ascii_lower(json_text_at(event, {object_member, "kind"})),
                          json_text_at(event, {object_member, "name"}));
  return {{std::move(type), json_text_at(event, {"reason"}), std::move(object),
           std::to_string(int_or_one(event, count_path)), json_text_at(event, {message_member})},
          health};
}

RowCells endpoints_cells(const boost::json::value& endpoints) {
  std::vector<std::string> pairs;
  for (const auto& subset : elements_at(endpoints, {"subsets"})) {
    std::vector<std::string> ports;
    for (const auto& port : elements_at(subset, {"ports"}))
      ports.push_back(std::to_string(json_int_at(port, {"port"})));
    for (const auto& address : elements_at(subset, {"addresses"})) {
      const auto ip = json_text_at(address, {"ip"});
      // Pairs each address with each port of its own subset, never across subsets. A subset
      // without ports therefore adds nothing, whatever addresses it has.
      for (const auto& port : ports) pairs.push_back(pair_text(ip, port, ':'));
    }
  }
  const bool has_endpoint = !pairs.empty();
  std::string cell;
  // Up to four pairs are shown in full. Two addresses with three ports make 6 pairs, shown as the
  // first four and " + 2 more". The remainder must be computed before the resize drops it.
  if (pairs.size() < 5) {
    cell = join(pairs, ",");
  } else {
    const auto more = pairs.size() - 4;
    pairs.resize(4);
    cell = join(pairs, ",") + " + " + std::to_string(more) + " more";
  }
  return {{std::move(cell)}, endpoints_health(has_endpoint)};
}

RowCells service_cells(const boost::json::value& service) {
  auto type = json_text_at(service, {"spec", "type"});
  auto external = load_balancer_addresses(service);
  // These follow the load-balancer addresses in the cell, and either source is enough to end the
  // warning for a LoadBalancer without an address.
  for (const auto& ip : elements_at(service, {"spec", "externalIPs"})) external.push_back(json_text(&ip));
  std::vector<std::string> ports;
  for (const auto& port : elements_at(service, {"spec", "ports"})) {
    const auto number = std::to_string(json_int_at(port, {"port"}));
    const auto protocol = json_text_at(port, {"protocol"});
    const auto node_port = json_int_at(port, {"nodePort"});
    // Port 80 over TCP shows as "80:30080/TCP" with node port 30080, and as "80/TCP" when the node
    // port is below 1.
    ports.push_back(node_port >= 1 ? number + ":" + std::to_string(node_port) + "/" + protocol
                                   : number + "/" + protocol);
  }
  const auto health = service_health(type, !external.empty());
  return {{std::move(type), json_text_at(service, {"spec", "clusterIP"}), external.empty() ? "-" : join(external, ","),
           join(ports, " ")},
          health};
}

RowCells persistent_volume_cells(const boost::json::value& volume) {
  auto status = json_text_at(volume, {"status", "phase"});
  const auto health = persistent_volume_health(status);
  std::string claim;
  // Tested first so that an unclaimed volume has an empty cell; pair_text would always write its
  // "/".
  if (const auto* claim_ref = json_value_at(volume, {"spec", "claimRef"}); json_present(claim_ref)) {
    claim = pair_text(json_text_at(*claim_ref, {"namespace"}), json_text_at(*claim_ref, {"name"}));
  }
  return {{json_text_at(volume, {"spec", "capacity", "storage"}), access_modes(volume),
           json_text_at(volume, {"spec", "persistentVolumeReclaimPolicy"}), std::move(status), std::move(claim)},
          health};
}

// The capacity comes from the status, which reports what the claim got, while the access modes
// come from the spec, which holds what was asked for.
RowCells persistent_volume_claim_cells(const boost::json::value& claim) {
  auto status = json_text_at(claim, {"status", "phase"});
  const auto health = persistent_volume_claim_health(status);
  return {{std::move(status), json_text_at(claim, {"spec", "volumeName"}),
           json_text_at(claim, {"status", "capacity", "storage"}), access_modes(claim),
           json_text_at(claim, {"spec", "storageClassName"})},
          health};
}

RowCells job_cells(const boost::json::value& job) {
  const auto completions =
      ratio_text(json_int_at(job, {"status", "succeeded"}), int_or_one(job, {"spec", "completions"}));
  // Failed is tested before Complete, so it wins if both are true. Only without either does the
  // active count choose between "Running" and "Pending". A job without spec.completions counts as
  // needing one, so it starts at "0/1".
  if (condition_is_true(find_condition(job, "Failed"))) return {{completions, "Failed"}, Health::error};
  if (condition_is_true(find_condition(job, "Complete"))) return {{completions, "Complete"}, Health::ok};
  return {{completions, json_int_at(job, {"status", "active"}) > 0 ? "Running" : "Pending"}, Health::neutral};
}

RowCells ingress_cells(const boost::json::value& ingress) {
  std::vector<std::string> hosts;
  // A rule without a host still takes a place in the list, so the cell has as many parts as there
  // are rules.
  for (const auto& rule : elements_at(ingress, {"spec", "rules"})) hosts.push_back(json_text_at(rule, {"host"}));
  return {{json_text_at(ingress, {"spec", "ingressClassName"}), join(hosts, ", "),
           join(load_balancer_addresses(ingress), ", ")},
          Health::neutral};
}

RowCells binding_cells(const boost::json::value& binding) {
  std::vector<std::string> subjects;
  for (const auto& subject : elements_at(binding, {"subjects"}))
    subjects.push_back(pair_text(json_text_at(subject, {"kind"}), json_text_at(subject, {"name"}), ':'));
  return {{pair_text(json_text_at(binding, {"roleRef", "kind"}), json_text_at(binding, {"roleRef", "name"})),
           join(subjects, ", ")},
          Health::neutral};
}

}  // namespace

// Derives the one status text from several sources, each later step overriding the earlier: phase,
// pod reason, container states, init progress, deletion. For two containers, the first waiting
// with CrashLoopBackOff and the second running and ready, the cells begin "1/2",
// "CrashLoopBackOff" and pod_health falls through to error.
RowCells pod_cells_from_object(const boost::json::value& pod) {
  const auto& pod_status = json_member(pod, "status");
  const auto& spec = json_member(pod, "spec");
  auto text = json_text_at(pod_status, {"reason"});
  if (text.empty()) text = json_text_at(pod_status, {"phase"});
  // The total comes from the spec, so containers that have no status yet count as not ready.
  const auto total = static_cast<std::int64_t>(json_array_count(json_value_at(spec, {"containers"})));
  std::int64_t restarts = 0;
  std::int64_t ready = 0;
  // Must run before the loop below: it starts the restart sum, and its result decides whether main
  // container states may change the text.
  const auto init_text = init_containers_text(pod_status, restarts);

  // Backwards, so that the first container in the list that waits or ended has the last word.
  bool running_and_ready = false;
  const auto statuses = elements_at(pod_status, {"containerStatuses"});
  for (auto it = statuses.rbegin(); it != statuses.rend(); ++it) {
    const auto& status = *it;
    if (!status.is_object()) continue;
    restarts = saturating_add(restarts, json_int_at(status, {"restartCount"}));
    const bool container_ready = json_true_at(status, {"ready"});
    if (container_ready) ++ready;
    // Placed after the counting, so ready and restart numbers cover the main containers even while
    // an init text hides their states.
    if (init_text) continue;
    const auto& state = json_member(status, "state");
    if (const auto* waiting = json_value_at(state, {"waiting"}); json_present(waiting)) {
      // A wait without a reason leaves the text as set by the phase or by a container later in the
      // list.
      if (auto reason = json_text_at(*waiting, {"reason"}); !reason.empty()) text = std::move(reason);
    } else if (const auto* terminated = json_value_at(state, {"terminated"}); json_present(terminated)) {
      text = terminated_text(*terminated);
    } else if (json_present(json_value_at(state, {"running"})) && container_ready) {
      running_and_ready = true;
    }
  }

  if (init_text) {
    // One container may have ended with "Completed" while another still runs and is ready; the pod
    // as a whole is then shown as running.
    text = *init_text;
  } else if (text == "Completed" && running_and_ready) {
    text = "Running";
  }
  // Last of the overrides, so a pod being deleted shows "Terminating" whatever its containers
  // report.
  if (json_present(json_value_at(pod, {"metadata", "deletionTimestamp"}))) text = "Terminating";
  // Needs the final text, and must come before the text is moved into the cells.
  const auto health = pod_health(text, ready, total);
  return {{ratio_text(ready, total), std::move(text), std::to_string(restarts), json_text_at(spec, {"nodeName"}),
           json_text_at(pod_status, {"podIP"})},
          health};
}

// Produces the cells and health for one kind. Every listed kind returns from inside the switch;
// only `other` leaves it and reaches generic_status below. A new RowKind needs a case here as well
// as a row in kind_table.
RowCells cells_from_object(RowKind kind, const boost::json::value& object) {
  auto text = [&](JsonPath path) { return json_text_at(object, path); };
  auto integer = [&](JsonPath path) { return json_int_at(object, path); };
  auto number_text = [&](JsonPath path) { return std::to_string(json_int_at(object, path)); };
  switch (kind) {
    case RowKind::pod: return pod_cells_from_object(object);
    case RowKind::node: return node_cells(object);
    case RowKind::event: return event_cells(object, "involvedObject", {"count"}, "message");
    // This API keeps its count inside `series`, which is there only for repeated events; a single
    // event falls back to 1.
    case RowKind::events_event: return event_cells(object, "regarding", {"series", "count"}, "note");
    case RowKind::secret:
      return {{text({"type"}), std::to_string(json_object_count(json_value_at(object, {"data"})))}, Health::neutral};
    case RowKind::config_map: {
      // Binary entries live in a separate member, so a map with 2 text keys and 1 binary key shows
      // 3.
      const auto keys =
          json_object_count(json_value_at(object, {"data"})) + json_object_count(json_value_at(object, {"binaryData"}));
      return {{std::to_string(keys)}, Health::neutral};
    }
    case RowKind::namespace_: {
      auto phase = text({"status", "phase"});
      const auto health = namespace_health(phase);
      return {{std::move(phase)}, health};
    }
    case RowKind::endpoints: return endpoints_cells(object);
    case RowKind::service_account:
      return {{std::to_string(json_array_count(json_value_at(object, {"secrets"})))}, Health::neutral};
    case RowKind::service: return service_cells(object);
    case RowKind::persistent_volume: return persistent_volume_cells(object);
    case RowKind::persistent_volume_claim: return persistent_volume_claim_cells(object);
    case RowKind::deployment: {
      const auto ready = integer({"status", "readyReplicas"});
      const auto desired = integer({"spec", "replicas"});
      // The health uses the same two numbers as the first cell: "2/3" warns, "0/3" is an error and
      // "0/0" is neutral.
      return {{ratio_text(ready, desired), number_text({"status", "updatedReplicas"}),
               number_text({"status", "availableReplicas"}), images(object)},
              replica_health(ready, desired)};
    }
    case RowKind::stateful_set: {
      const auto ready = integer({"status", "readyReplicas"});
      const auto desired = integer({"spec", "replicas"});
      return {{ratio_text(ready, desired), images(object)}, replica_health(ready, desired)};
    }
    case RowKind::daemon_set:
      // The cells put desired first, but replica_health takes ready first; swapping its arguments
      // would turn 3 ready of 4 from warn into ok.
      return {{number_text({"status", "desiredNumberScheduled"}), number_text({"status", "currentNumberScheduled"}),
               number_text({"status", "numberReady"}), number_text({"status", "numberAvailable"})},
              replica_health(integer({"status", "numberReady"}), integer({"status", "desiredNumberScheduled"}))};
    case RowKind::replica_set:
      return {{number_text({"spec", "replicas"}), number_text({"status", "replicas"}),
               number_text({"status", "readyReplicas"})},
              replica_health(integer({"status", "readyReplicas"}), integer({"spec", "replicas"}))};
    case RowKind::job: return job_cells(object);
    case RowKind::cron_job:
      // A missing `suspend` shows as "false", so the cell is never empty.
      return {{text({"spec", "schedule"}), json_true_at(object, {"spec", "suspend"}) ? "true" : "false",
               std::to_string(json_array_count(json_value_at(object, {"status", "active"}))),
               text({"status", "lastScheduleTime"})},
              Health::neutral};
    case RowKind::horizontal_pod_autoscaler: {
      const auto current = integer({"status", "currentReplicas"});
      const auto max = integer({"spec", "maxReplicas"});
      return {
          {pair_text(text({"spec", "scaleTargetRef", "kind"}), text({"spec", "scaleTargetRef", "name"})),
           std::to_string(int_or_one(object, {"spec", "minReplicas"})), std::to_string(max), std::to_string(current)},
          horizontal_pod_autoscaler_health(current, max)};
    }
    case RowKind::ingress: return ingress_cells(object);
    case RowKind::role_binding:
    case RowKind::cluster_role_binding: return binding_cells(object);
    case RowKind::other: break;
  }
  auto status = generic_status(object);
  return {{std::move(status.cell)}, status.health};
}

TableRow row_from_object(RowKind kind, const boost::json::value& object) {
  // Stands in for missing metadata, so that row_base_from_metadata always gets a valid reference;
  // it is a null value, never changed and shared between calls.
  static const boost::json::value no_metadata;
  const auto* metadata = json_value_at(object, {"metadata"});
  auto [cells, health] = cells_from_object(kind, object);
  auto row = row_base_from_metadata(metadata ? *metadata : no_metadata, std::move(cells), health);
  // Set after the base row exists, and for pods only; it is read from the container statuses,
  // which the metadata does not hold.
  if (kind == RowKind::pod) row.last_restart = pod_last_restart(object);
  return row;
}

}  // namespace qm
