#pragma once
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "state/kubeconfig_files.hpp"
#include "state/settings.hpp"

namespace qm {

// The one kubeconfig merged from every file read, as the JSON form of its YAML: "clusters", "contexts" and
// "users" (always present) are arrays of {name, cluster|context|user}; "current-context" (never empty),
// "preferences", "extensions", "kind", "apiVersion" and unknown members as the files had them. Relative file
// references are already joined to the folder of the file they came from. Every cluster client is built from a
// copy of it; a reload replaces it as a whole.
struct MergedKubeconfig {
  boost::json::object config;
};

// One context of the merged kubeconfig, as the page sees it.
struct ContextRecord {
  std::string name;
  std::string cluster;
  std::optional<std::string> user;
  std::optional<std::string> namespace_;
  std::optional<std::string> server;  // of the first cluster entry named like `cluster`
  std::string source;                 // the file the name was first seen in, as its path was formed
  bool is_current = false;

  bool operator==(const ContextRecord&) const = default;
};

// The answer of the context commands.
struct ContextReport {
  std::vector<ContextRecord> contexts;
  std::vector<std::string> files;   // every file read and parsed, in load order
  std::vector<std::string> errors;  // one line per failure: the file's path text, ": ", the error

  bool operator==(const ContextReport&) const = default;
};

// The result of one load.
struct KubeconfigLoad {
  MergedKubeconfig merged;
  ContextReport report;
};

// A kubeconfig file is read only when it is a regular file of at most this size.
inline constexpr std::size_t kubeconfig_max_bytes = 16 * 1024 * 1024;

// Finds, reads and merges the kubeconfig files. Never fails: a file that fails is one line of `errors`.
KubeconfigLoad load_kubeconfigs(const Settings& settings, const KubeconfigSources& sources);
KubeconfigLoad load_kubeconfigs(const Settings& settings);  // sources from the environment

// The report's JSON: {"contexts":[{name, cluster, user, namespace, server, source, isCurrent}], "files", "errors"},
// absent texts as null.
boost::json::value context_report_json(const ContextReport& report);

}  // namespace qm
