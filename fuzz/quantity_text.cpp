// A quantity text from a pod spec, a node or the metrics API through both readers. Checked: white space around a
// text changes nothing; a number that the grammar accepts is the value the C library reads from the same text (a
// correctly rounded reader, with its own overflow and underflow handling); a text of only number characters that
// the C library reads whole is accepted; a text that ends in a digit reads the same as CPU and as memory.
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>

#include "fuzz_check.hpp"
#include "metrics/quantity.hpp"

using qm::fuzz::require;

namespace {

bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  if (!a) return true;
  if (std::isnan(*a)) return std::isnan(*b);
  return *a == *b;
}

bool only_number_characters(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-')) return false;
  }
  return true;
}

// The C library's reading of the whole text, when it reads all of it.
std::optional<double> c_library_reading(const std::string& text) {
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(qm::fuzz::input_text(data, size));
  if (text.find('\0') != std::string::npos) return 0;  // the C library stops at a NUL
  const auto cpu = qm::metrics::parse_cpu_quantity(text);
  const auto memory = qm::metrics::parse_memory_quantity(text);

  require(same(cpu, qm::metrics::parse_cpu_quantity(" \t" + text + "\u3000")), "white space around is ignored (CPU)");
  require(same(memory, qm::metrics::parse_memory_quantity("\u00a0" + text + "\n")),
          "white space around is ignored (memory)");

  const auto number = qm::metrics::read_decimal_number(text);
  if (only_number_characters(text)) {
    const auto reference = c_library_reading(text);
    if (number) {
      require(reference.has_value(), "a number the grammar accepts is read whole by the C library");
      require(same(number, reference), "the grammar's number is the correctly rounded value");
    } else if (reference) {
      require(false, "a text of number characters read whole by the C library is a number");
    }
    // "E" is the exa unit of memory: only a text that ends in a digit or a point has no unit at all.
    const char last = text.back();
    if ((last >= '0' && last <= '9') || last == '.') {
      require(same(number, cpu) && same(number, memory), "a text without a unit reads the same as CPU and memory");
    }
  }
  return 0;
}
