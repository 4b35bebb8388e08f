#pragma once
// Kubernetes quantity texts as plain numbers: CPU in cores, memory in bytes. The text is checked against the
// number grammar before anything is converted, so a text with a stray character is no value rather than a guess.
#include <optional>
#include <string_view>

#include "codec/json_read.hpp"

namespace qm::metrics {

// Cores for "250m", "2", "12345678n", "500u", "1k". No value for an empty or unreadable text. Only the last
// character can be a unit, and the only units are n, u, m and k.
std::optional<double> parse_cpu_quantity(std::string_view text);

// Bytes for "128Mi", "1.5Gi", "2G", "1500m" (1.5 bytes). The two-byte binary units are tried before the
// one-byte decimal ones, so "Mi" never reads as "M" and a stray letter.
std::optional<double> parse_memory_quantity(std::string_view text);

// The decimal floating-point grammar the readers use after removing the unit: optional sign, digits with an
// optional point (at least one digit), an optional exponent; or inf, infinity, nan in any letter case. Nearest
// double, ties to even; beyond the range it is infinity, below it zero.
std::optional<double> read_decimal_number(std::string_view text);

// The quantity text at `path` read by `parse`; 0 when it is missing, not a text, or unreadable.
double quantity_at(const boost::json::value& value, JsonPath path, std::optional<double> (*parse)(std::string_view));

// The text without leading and trailing Unicode white space (UTF-8).
std::string_view trim_unicode_space(std::string_view text);

}  // namespace qm::metrics
