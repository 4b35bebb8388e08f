#pragma once
// One page of the cluster's pod list, read for the pod-spec cache: of every pod only its namespace, name, node,
// phase and its containers' names, requests and limits are kept. The page is read as it is parsed, so the managed
// fields, volumes, statuses and the rest of each pod (most of a page's bytes) never become values.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "error/result.hpp"

namespace qm::metrics {

struct ContainerResources {
  std::string name;
  double cpu_request = 0;           // cores; 0 when missing or unreadable
  double mem_request = 0;           // bytes; 0 when missing or unreadable
  std::optional<double> cpu_limit;  // none: the container has no limit
  std::optional<double> mem_limit;

  friend bool operator==(const ContainerResources&, const ContainerResources&) = default;
};

struct PodSpecEntry {
  std::vector<ContainerResources> containers;  // "/spec/containers" in order; init containers are not read
  std::optional<std::string> node_name;        // none while the pod is not scheduled
  bool active = true;                          // false only in phase "Succeeded" or "Failed"

  friend bool operator==(const PodSpecEntry&, const PodSpecEntry&) = default;
};

struct PodKey {
  std::string namespace_;
  std::string name;

  friend bool operator==(const PodKey&, const PodKey&) = default;
};

struct PodListPage {
  // Every element of "items", in order (an element that is no object gives an empty key and an empty entry).
  std::vector<std::pair<PodKey, PodSpecEntry>> pods;
  std::string continue_token;  // "/metadata/continue" when a text, else empty: the last page
};

// Reads one page. A body that is not one JSON text is the JSON reader's error; any JSON text is a page (a member of
// the wrong type counts as missing, and members named twice count by their last occurrence).
Result<PodListPage> read_pod_list_page(std::string_view body);

}  // namespace qm::metrics
