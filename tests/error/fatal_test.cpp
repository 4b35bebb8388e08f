/*
 * Checks in child processes that a fatal error and a failed allocation each print their message
 * and end with exit code 134.
 */
#include "error/fatal.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

#include "support/sanitizers.hpp"

namespace {

struct Noisy {
  ~Noisy() { std::fprintf(stderr, "destructor ran\n"); }
};

TEST(Fatal, WritesMessageAndEndsWithoutUnwinding) {
  // The pattern is anchored at both ends, so a line printed by ~Noisy would break the match.
  EXPECT_EXIT(
      {
        Noisy noisy;
        qm::fatal("unable to create thread with 8MiB stack");
      },
      testing::ExitedWithCode(134), "^unable to create thread with 8MiB stack\n$");
}

TEST(Fatal, FailedAllocationEndsTheProcess) {
  if (qm::test::address_sanitizer) {
    GTEST_SKIP() << "AddressSanitizer's operator new reports a failed allocation itself and never calls the handler";
  }
  // Read at run time: a constant this large is refused by the compiler.
  volatile std::size_t size = std::size_t{1} << 62;
  EXPECT_EXIT(
      {
        qm::install_fatal_new_handler();
        auto* p = new char[size];
        std::fprintf(stderr, "allocated %p\n", static_cast<void*>(p));
      },
      testing::ExitedWithCode(134), "memory allocation failed");
}

}  // namespace
