#pragma once
// The cluster's discovery documents, read into API groups, and the list of kinds built from them. Pure: the
// requests that fetch the documents live in discovery.cpp.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "rows/kind_ref.hpp"

namespace qm {

struct DiscoveredResource {
  std::string plural;
  std::string kind;
  bool namespaced = false;
  std::vector<std::string> verbs;  // in the server's order
};

struct DiscoveredVersion {
  std::string version;
  std::vector<DiscoveredResource> resources;  // top-level resources only, in the server's order
};

struct DiscoveredGroup {
  std::optional<std::string> preferred_version;
  std::vector<DiscoveredVersion> versions;  // in the server's order
};

// API groups by name ("" is the core group). A later group of a name replaces an earlier one.
using DiscoveredGroups = std::map<std::string, DiscoveredGroup, std::less<>>;

// Merges the groups of one aggregated discovery answer (of "/apis" or "/api") into `groups`. The answer counts only
// when it is an APIGroupDiscoveryList (by its content type or its kind): a server without aggregated discovery
// answers with its plain documents, which is an error here, so that the caller falls back to plain discovery. A
// group's preferred version is its first one; a group without versions fails.
Result<void> read_aggregated_discovery(std::string_view content_type, std::string_view body, DiscoveredGroups& groups);

// One group of the plain "/apis" list, with its group versions ("apps/v1") in the server's order.
struct PlainGroup {
  std::string name;
  std::optional<std::string> preferred_version;
  std::vector<std::string> versions;
};

// The plain "/apis" document (APIGroupList). A group without versions fails.
Result<std::vector<PlainGroup>> read_plain_group_list(std::string_view body);
// The plain "/api" document (APIVersions): the core versions. A core group without versions fails.
Result<std::vector<std::string>> read_core_versions(std::string_view body);
// A plain resource list (APIResourceList of "/api/v1" or "/apis/apps/v1"): its top-level resources; names holding
// "/" are subresources and are skipped.
Result<std::vector<DiscoveredResource>> read_resource_list(std::string_view body);

// True when `a` comes before `b` in Kubernetes version priority: v2 > v1 > v1beta2 > v1beta1 > v1alpha1, then
// versions of any other form, in ascending byte order.
bool version_priority_before(std::string_view a, std::string_view b);

// The kinds the groups serve: per group one version (the preferred one, else the first by priority), of it every
// resource with both "list" and "watch", without the Event of "events.k8s.io"; sorted by kind, then group, as bytes,
// keeping the server's order among equals.
std::vector<KindRef> build_kinds(const DiscoveredGroups& groups);

// The failure of a discovery document: "Error from discovery: Empty Api Group: {group}".
AppError empty_group_error(std::string_view group);

}  // namespace qm
