#pragma once
// Lower-casing of texts the user reads (a kind in "pod/web-0", "deployment/web").
#include <string>
#include <string_view>

namespace qm {

// Full Unicode lower-casing of UTF-8 text, context-sensitive where Unicode says so: "Σ" at a word's end becomes
// "ς", "İ" becomes "i̇". ASCII text takes the short way.
std::string unicode_lower(std::string_view text);

}  // namespace qm
