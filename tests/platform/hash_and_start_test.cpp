/*
 * Checks the seeded SipHash used as a map hasher and the process-start helpers that deal with
 * standard descriptors and SIGPIPE. The hash tests run inside the test process, while the
 * process-start tests run their bodies in a child through EXPECT_EXIT, because they close
 * descriptors, change how a signal is handled or die from one. Such a child reports back only
 * through its exit code or the signal that ends it.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <unordered_map>

#include "platform/hash.hpp"
#include "platform/process_start.hpp"

namespace {

// The reference vectors of SipHash-2-4: key 00 01 .. 0f, message 00 01 .. (n-1).
TEST(SeededHash, SipHashReferenceVectors) {
  // The key bytes are read as two little-endian words, so byte 00 is the lowest byte of k0 and
  // byte 08 the lowest of k1.
  const std::uint64_t k0 = 0x0706050403020100ULL, k1 = 0x0f0e0d0c0b0a0908ULL;
  std::string message;
  for (int i = 0; i < 64; ++i) message += static_cast<char>(i);
  struct Case {
    const char* description;
    std::size_t length;
    std::uint64_t expected;
  };
  // SipHash consumes 8-byte words and packs the remainder into a last block with the length, so
  // these lengths sit at its edges: 63 is seven full words plus 7 bytes.
  const Case cases[] = {
      {"empty", 0, 0x726fdb47dd0e0e31ULL},
      {"one byte", 1, 0x74f839c593dc67fdULL},
      {"seven bytes", 7, 0xab0200f58b01d137ULL},
      {"eight bytes", 8, 0x93f5f5799a932462ULL},
      {"fifteen bytes (the paper's example)", 15, 0xa129ca6149be45e5ULL},
      {"sixty-three bytes", 63, 0x958a324ceb064572ULL},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(qm::siphash24(k0, k1, std::string_view(message).substr(0, c.length)), c.expected);
  }
}

TEST(SeededHash, KeysComeFromTheRandomSource) {
  auto a = qm::SeededHash::draw_key();
  auto b = qm::SeededHash::draw_key();
  // One equal half is tolerated; only a repeat of both halves fails.
  EXPECT_FALSE(a.k0 == b.k0 && a.k1 == b.k1);
  // The process key is fixed: the same text hashes the same way every time.
  EXPECT_EQ(qm::SeededHash{}("context"), qm::SeededHash{}(std::string("context")));
}

TEST(SeededHash, MapsLookUpByStringView) {
  // Lookup by another type needs a transparent hasher as well as std::equal_to<>; without both,
  // find(key) would not compile.
  std::unordered_map<std::string, int, qm::SeededHash, std::equal_to<>> map{{"prod", 1}, {"dev", 2}};
  std::string_view key = "prod";
  auto found = map.find(key);
  ASSERT_NE(found, map.end());
  EXPECT_EQ(found->second, 1);
  EXPECT_EQ(map.find(std::string_view("stage")), map.end());
}

// Compares device numbers, because a descriptor carries no path. st_rdev identifies a device only
// for device files, hence the S_ISCHR check, and a closed descriptor gives false because fstat
// fails.
bool is_dev_null(int fd) {
  struct stat of_fd {
  }, of_null{};
  return ::fstat(fd, &of_fd) == 0 && ::stat("/dev/null", &of_null) == 0 && S_ISCHR(of_fd.st_mode) &&
         of_fd.st_rdev == of_null.st_rdev;
}

TEST(ProcessStart, ClosedStandardDescriptorsBecomeDevNull) {
  EXPECT_EXIT(
      {
        ::close(0);
        ::close(1);
        if (!qm::platform::make_standard_descriptors_valid()) std::_Exit(2);
        // The next descriptor opened is above 2, and 0 and 1 read and write nowhere.
        int next = ::open("/dev/null", O_RDONLY);
        std::_Exit(is_dev_null(0) && is_dev_null(1) && ::fcntl(2, F_GETFD) != -1 && next > 2 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// Descriptor 1 becomes the write end of a pipe before the call; had the helper reopened it on
// /dev/null, the child would exit with 1.
TEST(ProcessStart, OpenDescriptorsAreLeftAlone) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::dup2(fds[1], 1);
        qm::platform::make_standard_descriptors_valid();
        std::_Exit(is_dev_null(1) ? 1 : 0);
      },
      testing::ExitedWithCode(0), "");
}

// Writing to a pipe without a reader raises SIGPIPE, whose default action ends the process; once
// it is ignored, write returns -1 with EPIPE.
TEST(ProcessStart, WriteToAClosedPipeFailsInsteadOfKilling) {
  EXPECT_EXIT(
      {
        qm::platform::ignore_sigpipe();
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::close(fds[0]);
        ssize_t n = ::write(fds[1], "x", 1);
        std::_Exit(n == -1 && errno == EPIPE ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// The counterpart of the test above: the child must die inside write, before _Exit(0). It relies
// on the child inheriting the default SIGPIPE action.
TEST(ProcessStart, WithoutIgnoringTheWriteKills) {
  EXPECT_EXIT(
      {
        int fds[2];
        if (::pipe(fds) != 0) std::_Exit(2);
        ::close(fds[0]);
        [[maybe_unused]] ssize_t n = ::write(fds[1], "x", 1);
        std::_Exit(0);
      },
      testing::KilledBySignal(SIGPIPE), "");
}

}  // namespace
