#include "state/path_equality.hpp"

namespace qm {

std::string path_comparison_key(std::string_view path) {
  // Components are joined with "/" again, so "a//b/" and "a/b" give the same key while "/a" (rooted) differs.
  std::string key;
  if (path.starts_with('/')) key = "/";
  bool first = true;
  while (!path.empty()) {
    const size_t end = path.find('/');
    const std::string_view component = path.substr(0, end);
    path.remove_prefix(end == std::string_view::npos ? path.size() : end + 1);
    if (component.empty()) continue;
    // A leading "." (as in "./config") is part of the path; later ones name the same folder again.
    if (component == "." && !(first && !key.starts_with('/'))) continue;
    if (!first) key += '/';
    key.append(component);
    first = false;
  }
  return key;
}

}  // namespace qm
