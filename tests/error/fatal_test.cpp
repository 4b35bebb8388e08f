#include "error/fatal.hpp"

#include <gtest/gtest.h>

namespace {

struct Noisy {
  ~Noisy() { std::fprintf(stderr, "destructor ran\n"); }
};

TEST(Fatal, WritesMessageAndEndsWithoutUnwinding) {
  EXPECT_EXIT(
      {
        Noisy noisy;
        qm::fatal("unable to create thread with 8MiB stack");
      },
      testing::ExitedWithCode(134), "^unable to create thread with 8MiB stack\n$");
}

TEST(Fatal, FailedAllocationEndsTheProcess) {
  EXPECT_EXIT(
      {
        qm::install_fatal_new_handler();
        auto* p = new char[static_cast<size_t>(1) << 62];
        std::fprintf(stderr, "allocated %p\n", static_cast<void*>(p));
      },
      testing::ExitedWithCode(134), "memory allocation failed");
}

}  // namespace
