/*
 * Resolves what a port forward on a Service reaches, by walking the server's JSON. The steps
 * chain: service_selector gives the text to list pods by, choose_pod picks one from that list, and
 * service_pod_port needs that same pod, since a named port may have a different number in another
 * pod. Returned pointers refer into the caller's JSON, which must outlive them.
 */
#include "sessions/forward_target.hpp"

#include <algorithm>
#include <vector>

#include "codec/json_read.hpp"
#include "codec/lower_case.hpp"

namespace qm {

namespace json = boost::json;

namespace {

// A condition's status is the string "True", not a JSON boolean; a pod without a conditions array
// counts as not ready.
bool is_ready(const json::value& pod) {
  const json::value* conditions = json_value_at(pod, {"status", "conditions"});
  if (!conditions || !conditions->is_array()) return false;
  return std::any_of(conditions->get_array().begin(), conditions->get_array().end(), [](const json::value& c) {
    return json_string_at(c, {"type"}) == "Ready" && json_string_at(c, {"status"}) == "True";
  });
}

// The range is checked before narrowing: 65536 would otherwise become 0.
std::optional<std::uint16_t> port_number(const json::value* value) {
  std::optional<std::int64_t> number = json_exact_int(value);
  if (!number || *number < 1 || *number > 65535) return std::nullopt;
  return static_cast<std::uint16_t>(*number);
}

}  // namespace

std::string forward_target(std::string_view kind, std::string_view name) {
  return unicode_lower(kind) + "/" + std::string(name);
}

Result<std::string> service_selector(const json::value& service) {
  const json::value* spec = json_value_at(service, {"spec"});
  if (!spec || !spec->is_object()) return AppError::other("service has no spec");
  const json::value* selector = json_value_at(*spec, {"selector"});
  if (!selector || !selector->is_object() || selector->get_object().empty())
    return AppError::other("service has no selector");
  std::vector<std::pair<std::string_view, std::string>> labels;
  // Gathered first because the object keeps its own member order: {"tier":"web","app":"shop"} must
  // give "app=shop,tier=web".
  for (const auto& member : selector->get_object()) labels.emplace_back(member.key(), json_text(&member.value()));
  std::sort(labels.begin(), labels.end());
  std::string text;
  for (const auto& [key, value] : labels) {
    if (!text.empty()) text += ',';
    text.append(key).append("=").append(value);
  }
  return text;
}

const json::value* choose_pod(const json::array& pods) {
  if (pods.empty()) return nullptr;
  auto ready = std::find_if(pods.begin(), pods.end(), is_ready);
  return ready != pods.end() ? &*ready : &pods.front();
}

const json::object* next_named_container_port(const json::value* pod_spec, std::string_view name,
                                              ContainerPortCursor& cursor) {
  if (!pod_spec) return nullptr;
  const json::value* containers = json_value_at(*pod_spec, {"containers"});
  if (!containers || !containers->is_array()) return nullptr;
  const json::array& list = containers->get_array();
  // The port index restarts with each further container, also after `continue`; only the container
  // the cursor came in on resumes midway.
  for (; cursor.container < list.size(); ++cursor.container, cursor.port = 0) {
    const json::value* ports = json_value_at(list[cursor.container], {"ports"});
    if (!ports || !ports->is_array()) continue;
    const json::array& entries = ports->get_array();
    while (cursor.port < entries.size()) {
      // Advancing before the comparison leaves the cursor past a match, so a repeated call finds
      // the next entry instead of the same one.
      const json::value& entry = entries[cursor.port++];
      const json::value* entry_name = json_value_at(entry, {"name"});
      if (entry_name && entry_name->is_string() && entry_name->get_string() == name) return &entry.get_object();
    }
  }
  return nullptr;
}

const json::object* find_named_container_port(const json::value* pod_spec, std::string_view name) {
  ContainerPortCursor start;
  return next_named_container_port(pod_spec, name, start);
}

Result<std::uint16_t> service_pod_port(const json::value& service, std::uint16_t port, const json::value& pod) {
  const AppError no_port = AppError::other("service has no port " + std::to_string(port));
  const json::value* ports = json_value_at(service, {"spec", "ports"});
  if (!ports || !ports->is_array()) return no_port;
  const auto& entries = ports->get_array();
  auto entry = std::find_if(entries.begin(), entries.end(), [&](const json::value& e) {
    // An entry whose port is missing or not an integer yields an empty optional, which equals no
    // number.
    return json_exact_int(json_value_at(e, {"port"})) == std::int64_t{port};
  });
  if (entry == entries.end()) return no_port;
  const json::value* target = json_value_at(*entry, {"targetPort"});
  if (!json_present(target)) return port;
  if (!target->is_string()) {
    std::optional<std::uint16_t> number = port_number(target);
    if (!number) return no_port;
    return *number;
  }
  // A string is looked up purely as a name, even if it consists of digits. With service port 80,
  // targetPort "http" and a container port named http at 8080, the result is 8080.
  const std::string_view name = target->get_string();
  const json::object* named = find_named_container_port(json_value_at(pod, {"spec"}), name);
  std::optional<std::uint16_t> number = named ? port_number(named->if_contains("containerPort")) : std::nullopt;
  // Reached both when no container port has the name and when the one found has no containerPort
  // within range.
  if (!number) return AppError::other("named port " + std::string(name) + " not found");
  return *number;
}

}  // namespace qm
