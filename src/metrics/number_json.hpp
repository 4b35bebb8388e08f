#pragma once
// Numbers of the usage reports as JSON: a float is written in the shortest form that reads back to the same value,
// always as a float ("0.0", "2.0", "0.25", "1e18"), and a value that is not finite as null, since JSON has no
// such number.
#include <cstdint>
#include <optional>
#include <string>

namespace qm::metrics {

void json_append_f64(std::string& out, double value);
// A 32-bit sample value: the shortest text that reads back to the same 32-bit float (0.1f is "0.1").
void json_append_f32(std::string& out, float value);
// null when absent.
void json_append_optional_f64(std::string& out, const std::optional<double>& value);

}  // namespace qm::metrics
