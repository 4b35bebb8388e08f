#include "error/fatal.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>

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

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QM_ADDRESS_SANITIZER)
constexpr bool address_sanitizer = true;
#else
constexpr bool address_sanitizer = false;
#endif

TEST(Fatal, FailedAllocationEndsTheProcess) {
  if (address_sanitizer) {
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
