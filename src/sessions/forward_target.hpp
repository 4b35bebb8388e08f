#pragma once
// What a port forward reaches: its target text, and for a Service the pod behind it and the pod port its service
// port leads to. Pure functions over the Service, the pod list and the pod as the server sent them.
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm {

// The kind in lower case (full Unicode lower-casing: "Σ" at a word's end becomes "ς", "İ" becomes "i̇"), "/", the
// name: Pod and web-0 give "pod/web-0".
std::string forward_target(std::string_view kind, std::string_view name);

// The Service's selector as a label selector: key=value joined with ",", keys in ascending byte order. Fails with
// "service has no spec" or "service has no selector" (absent or without labels).
Result<std::string> service_selector(const boost::json::value& service);

// The pod a Service forwards to: the first pod of the list that is Ready, else the first pod. Null for an empty
// list.
const boost::json::value* choose_pod(const boost::json::array& pods);

// Where a search for a named container port stands: the container, and the port within it.
struct ContainerPortCursor {
  std::size_t container = 0;
  std::size_t port = 0;
};

// The first container port entry of the pod's spec, from `cursor` on, whose "name" is `name` byte for byte;
// the cursor is left just after it. Only the pod spec's "containers" are searched (not init or ephemeral
// containers); null when there is none, or no spec.
const boost::json::object* next_named_container_port(const boost::json::value* pod_spec, std::string_view name,
                                                     ContainerPortCursor& cursor);
// The first such entry of the whole spec.
const boost::json::object* find_named_container_port(const boost::json::value* pod_spec, std::string_view name);

// The pod port that the Service's port `port` leads to: the service port entry's targetPort as a number, the
// containerPort of the chosen pod's container port of that name, or `port` itself when targetPort is absent.
// Fails with "service has no port {port}" (also for a numeric targetPort outside 1-65535) or "named port {name}
// not found".
Result<std::uint16_t> service_pod_port(const boost::json::value& service, std::uint16_t port,
                                       const boost::json::value& pod);

}  // namespace qm
