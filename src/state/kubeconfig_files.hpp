#pragma once
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "state/settings.hpp"

namespace qm {

// Where kubeconfig files are looked for, taken from the environment once per load.
struct KubeconfigSources {
  std::optional<std::string> kubeconfig_variable;  // KUBECONFIG, when set and valid UTF-8
  std::optional<std::filesystem::path> kube_dir;   // the home folder joined with ".kube", when known

  static KubeconfigSources from_environment();
};

// The scan of the kube folder reads no file larger than this.
inline constexpr std::uintmax_t kube_dir_scan_max_bytes = 0x400000;

// The candidate files in load order, each exactly as formed: the pieces of KUBECONFIG (split at ":", empty pieces
// dropped), the kube folder's "config", the scan of the kube folder when enabled, then the extra files.
std::vector<std::filesystem::path> kubeconfig_candidates(const Settings& settings, const KubeconfigSources& sources);

// The kube folder's entries that look like kubeconfig files, sorted by name in byte order: regular files (links
// followed) whose names neither begin with "." nor end with ".lock", of at most 4 MiB, UTF-8 text containing both
// "clusters:" and "contexts:". Nothing that fails any test, or a folder that cannot be listed, is an error.
std::vector<std::filesystem::path> scan_kube_dir(const std::filesystem::path& kube_dir);

// Keeps, in order, the candidates that exist, each file once at its first place (compared by canonical path).
std::vector<std::filesystem::path> deduplicate_candidates(const std::vector<std::filesystem::path>& candidates);

}  // namespace qm
