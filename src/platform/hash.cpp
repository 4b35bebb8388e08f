/*
 * Hashes text with SipHash-2-4 under a random 128-bit key that is drawn once per process. Hash
 * values therefore differ from run to run and must not be stored or used for a lasting order. The
 * siphash24 function itself depends only on its key and text.
 */
#include "platform/hash.hpp"

#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "error/fatal.hpp"

namespace qm {

SeededHash::Key SeededHash::draw_key() {
  std::uint64_t words[2];
  auto* bytes = reinterpret_cast<unsigned char*>(words);
  std::size_t filled = 0;
  // The call may deliver fewer bytes than asked or be interrupted by a signal, so it repeats until
  // both words are full.
  while (filled < sizeof words) {
    ssize_t n = ::getrandom(bytes + filled, sizeof words - filled, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) fatal("the system random source is not available");
    filled += static_cast<std::size_t>(n);
  }
  return {words[0], words[1]};
}

namespace {

constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
};

std::uint64_t load_le64(const unsigned char* p) {
  std::uint64_t v = 0;
  for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept {
  SipState s{k0 ^ 0x736f6d6570736575ULL, k1 ^ 0x646f72616e646f6dULL, k0 ^ 0x6c7967656e657261ULL,
             k1 ^ 0x7465646279746573ULL};
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t length = text.size();
  const std::size_t whole = length & ~std::size_t{7};
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = load_le64(p + i);
    s.v3 ^= m;
    s.round();
    s.round();
    s.v0 ^= m;
  }
  // The last block holds the length's low byte on top and the 0 to 7 leftover bytes below. For 13
  // bytes, 8 went through the loop and 5 fill bits 0 to 39 here.
  std::uint64_t last = static_cast<std::uint64_t>(length) << 56;
  for (std::size_t i = 0; i < (length & 7); ++i) last |= static_cast<std::uint64_t>(p[whole + i]) << (8 * i);
  s.v3 ^= last;
  s.round();
  s.round();
  s.v0 ^= last;
  s.v2 ^= 0xff;
  for (int i = 0; i < 4; ++i) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::size_t SeededHash::operator()(std::string_view text) const noexcept {
  // Initialised once, even with several threads, and shared by all instances, so equal texts hash
  // alike in every map.
  static const Key key = draw_key();
  return static_cast<std::size_t>(siphash24(key.k0, key.k1, text));
}

}  // namespace qm
