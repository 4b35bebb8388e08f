#pragma once
// Whether the tests run under AddressSanitizer, whose allocator answers some requests itself (a failed allocation
// is reported by it and never reaches the program's handler).

namespace qm::test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QM_ADDRESS_SANITIZER
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(QM_ADDRESS_SANITIZER)
inline constexpr bool address_sanitizer = true;
#else
inline constexpr bool address_sanitizer = false;
#endif

}  // namespace qm::test
