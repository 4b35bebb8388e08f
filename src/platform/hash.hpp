#pragma once
// Hashing for maps keyed by outside text (context names, uids, label values): SipHash-2-4 with a key drawn
// from the system random source once per process, so that nobody outside can choose keys that collide.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qm {

struct SeededHash {
  using is_transparent = void;  // look up with a string_view without building a string
  std::size_t operator()(std::string_view text) const noexcept;

  struct Key {
    std::uint64_t k0 = 0;
    std::uint64_t k1 = 0;
  };
  // A fresh key from the system random source (the process draws one, at first use).
  static Key draw_key();
};

// SipHash-2-4 of `text` under the 128-bit key (k0, k1).
std::uint64_t siphash24(std::uint64_t k0, std::uint64_t k1, std::string_view text) noexcept;

}  // namespace qm
