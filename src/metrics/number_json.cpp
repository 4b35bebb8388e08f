#include "metrics/number_json.hpp"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace qm::metrics {

namespace {

// Lays out the shortest digits of a finite value: "{digits}.0" and "0.000{digits}" close to one, else the
// exponent form "d.ddde{exponent}" (without a point for a single digit), as float writers of JSON commonly do.
template <class Float>
void append_shortest(std::string& out, Float value) {
  if (!std::isfinite(value)) {
    out += "null";
    return;
  }
  char buffer[64];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  (void)error;  // the buffer holds the longest scientific form of either type
  std::string_view text(buffer, static_cast<std::size_t>(end - buffer));
  if (text.front() == '-') {
    out += '-';
    text.remove_prefix(1);
  }
  const std::size_t e = text.find('e');
  std::string digits;
  for (char c : text.substr(0, e)) {
    if (c != '.') digits += c;
  }
  const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
  // The value is 0.{digits} x 10^point.
  const int point = exponent + 1;
  const int length = static_cast<int>(digits.size());
  if (digits == "0") {
    out += "0.0";
  } else if (point >= length && point <= 16) {
    out += digits;
    out.append(static_cast<std::size_t>(point - length), '0');
    out += ".0";
  } else if (point > 0 && point <= 16) {
    out += digits.substr(0, static_cast<std::size_t>(point));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(point));
  } else if (point > -5 && point <= 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-point), '0');
    out += digits;
  } else {
    out += digits.front();
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(point - 1);
  }
}

}  // namespace

void json_append_f64(std::string& out, double value) { append_shortest(out, value); }

void json_append_f32(std::string& out, float value) { append_shortest(out, value); }

void json_append_optional_f64(std::string& out, const std::optional<double>& value) {
  if (value) {
    json_append_f64(out, *value);
  } else {
    out += "null";
  }
}

}  // namespace qm::metrics
