/*
 * Runs pairs of paths through same_path: extra separators and inner "." components make no
 * difference, while case, a leading dot and parent components do.
 */
#include "state/path_equality.hpp"

#include <gtest/gtest.h>

namespace qm {
namespace {

TEST(PathEquality, ComparesComponentByComponent) {
  const struct {
    const char* description;
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"identical", "/home/u/.kube/extra.yaml", "/home/u/.kube/extra.yaml", true},
      {"repeated separators", "/home//u///.kube/extra.yaml", "/home/u/.kube/extra.yaml", true},
      {"trailing separator", "/home/u/k/", "/home/u/k", true},
      {"inner current-folder component", "/home/u/./k", "/home/u/k", true},
      {"names are case-sensitive", "/home/u/K", "/home/u/k", false},
      {"rooted and relative differ", "/k/config", "k/config", false},
      {"leading dot is kept", "./config", "config", false},
      {"parent component is not resolved", "/a/../b", "/b", false},
      {"backslash is part of a name", "/a\\b", "/a/b", false},
  };
  // The trace names the failing pair, and EXPECT lets the remaining pairs run after a failure.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(same_path(c.a, c.b), c.same);
  }
}

}  // namespace
}  // namespace qm
