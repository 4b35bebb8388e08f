#pragma once
#include <string>
#include <string_view>

namespace qm {

// The comparison key of a path: equal keys mean the paths are equal component by component. Repeated and
// trailing "/" make no difference, nor does "." after the first component; names compare case-sensitively.
std::string path_comparison_key(std::string_view path);

inline bool same_path(std::string_view a, std::string_view b) {
  return path_comparison_key(a) == path_comparison_key(b);
}

}  // namespace qm
