/*
 * Builds the ordered list of paths that a load will try. The order matters because the merge lets
 * the earlier file win, so the KUBECONFIG pieces come first, then the kube folder, then the extra
 * files. One file may be listed more than once, and a separate pass over the list drops the
 * repeats together with paths that do not exist.
 */
#include "state/kubeconfig_files.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>
#include <string_view>

#include "codec/text_decoding.hpp"
#include "state/file_io.hpp"
#include "state/path_equality.hpp"

namespace qm {
namespace fs = std::filesystem;

namespace {

std::vector<fs::path> split_kubeconfig_variable(std::string_view value) {
  std::vector<fs::path> pieces;
  while (!value.empty()) {
    const size_t end = value.find(':');
    const std::string_view piece = value.substr(0, end);
    if (!piece.empty()) pieces.emplace_back(piece);
    // For "/a::/b" the first round takes "/a" and leaves ":/b", the second finds an empty piece
    // and skips it, and the last takes "/b" whole, as no colon is left.
    value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
  }
  return pieces;
}

// The scan's tests on one entry, cheapest first.
bool looks_like_kubeconfig(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name.starts_with('.') || name.ends_with(".lock")) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<std::uintmax_t>(st.st_size) > kube_dir_scan_max_bytes) return false;
  // The limit is applied again on the read, since the file can grow after the stat above.
  auto text = read_regular_file(path, kube_dir_scan_max_bytes);
  if (!text || !is_valid_utf8(*text)) return false;
  return text->find("clusters:") != std::string::npos && text->find("contexts:") != std::string::npos;
}

}  // namespace

std::vector<fs::path> scan_kube_dir(const fs::path& kube_dir) {
  std::vector<fs::path> found;
  std::error_code ec;
  fs::directory_iterator it(kube_dir, ec);
  if (ec) return found;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // A listing error midway keeps the entries found so far.
    if (ec) break;
    fs::path path = kube_dir / it->path().filename();
    if (looks_like_kubeconfig(path)) found.push_back(std::move(path));
  }
  // Paths of one folder differ only in their last component: sort by name, byte by byte.
  std::sort(found.begin(), found.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return found;
}

std::vector<fs::path> kubeconfig_candidates(const Settings& settings, const KubeconfigSources& sources) {
  std::vector<fs::path> candidates;
  if (sources.kubeconfig_variable) candidates = split_kubeconfig_variable(*sources.kubeconfig_variable);
  if (sources.kube_dir) {
    // Added even when KUBECONFIG is set; the scan may find it again, and deduplicate_candidates
    // then keeps this earlier one.
    candidates.push_back(*sources.kube_dir / "config");
    if (settings.scan_kube_dir) {
      for (auto& path : scan_kube_dir(*sources.kube_dir)) candidates.push_back(std::move(path));
    }
  }
  for (const auto& path : settings.extra_kubeconfigs) candidates.emplace_back(path);
  return candidates;
}

std::vector<fs::path> deduplicate_candidates(const std::vector<fs::path>& candidates) {
  std::vector<fs::path> kept;
  std::set<std::string> seen;
  for (const auto& candidate : candidates) {
    // The system would read such a path only up to its NUL, that is a different file.
    if (candidate.native().find('\0') != std::string::npos) continue;
    std::error_code ec;
    fs::path canonical = fs::canonical(candidate, ec);
    if (ec) canonical = candidate;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) != 0) continue;  // missing, broken link, no access: dropped silently
    // Links to one file share a canonical path and so collapse into one, but the candidate is kept
    // as formed: relative references in the file are later joined to that path's folder, not to
    // the folder of the link's target.
    if (seen.insert(path_comparison_key(canonical.native())).second) kept.push_back(candidate);
  }
  return kept;
}

}  // namespace qm
