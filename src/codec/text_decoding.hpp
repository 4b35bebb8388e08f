#pragma once
#include <boost/system/result.hpp>

#include <string>
#include <string_view>

namespace qm {

// True when `bytes` is well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::string_view bytes) noexcept;

// Decodes a kubeconfig file by its leading bytes: FF FE is UTF-16 LE, FE FF UTF-16 BE, EF BB BF UTF-8 with a
// mark (the marks are dropped), anything else must be UTF-8 as a whole.
struct DecodingFailure {
  DecodingFailure() = default;
  explicit DecodingFailure(const char* t) : text(t) {}
  std::string_view text;  // "Invalid UTF-16 LE", "Invalid UTF-16 BE", "Invalid UTF-8 BOM" or "Invalid UTF-8"
};
boost::system::result<std::string, DecodingFailure> decode_kubeconfig_text(std::string bytes);

}  // namespace qm
