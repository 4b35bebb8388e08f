// Quantity texts as numbers: the table of texts with both readers side by side, the number grammar's edges, and the
// JSON form of the report numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

#include "metrics/number_json.hpp"
#include "metrics/quantity.hpp"

namespace qm::metrics {
namespace {

// Checks how quantity texts become doubles and how report numbers become JSON. Each text of the
// table goes through the CPU and the memory reader, because the two accept different units; same()
// compares the results strictly and shown() prints them when they differ. A second test pins the
// arithmetic that applies a unit, down to the last bit. The last test covers the writers, which
// append to a string and turn values without a JSON form into null.
constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
// Stands for a text that is refused, which is a different result from a quantity of zero.
const std::optional<double> none;

// Equal values, NaN equal to NaN, and the sign of a zero or an infinity counted.
bool same(const std::optional<double>& a, const std::optional<double>& b) {
  if (a.has_value() != b.has_value()) return false;
  // Both sides agree on having a value by now, so testing one is enough before both are
  // dereferenced below.
  if (!a) return true;
  // NaN compares unequal to itself, so without this branch the rows that expect NaN could not
  // pass.
  if (std::isnan(*a) || std::isnan(*b)) return std::isnan(*a) && std::isnan(*b);
  // The == operator takes 0.0 and -0.0 as equal; the sign bits tell them apart.
  return *a == *b && std::signbit(*a) == std::signbit(*b);
}

std::string shown(const std::optional<double>& value) {
  if (!value) return "no value";
  char text[64];
  // Seventeen significant digits tell any two different doubles apart, so a miss in the last bit
  // shows in the failure text. The longest such text is far shorter than the buffer.
  std::snprintf(text, sizeof text, "%.17g", *value);
  return text;
}

TEST(Quantities, CpuAndMemoryReadTheSameTextsByTheirOwnUnits) {
  struct Case {
    const char* description;
    std::string text;
    std::optional<double> cpu;
    std::optional<double> memory;
  };
  // At most one unit is taken off the end and the rest must be a number. "1e3m" loses its "m" and
  // gives 1000 / 1000 = 1, while "1mm" leaves "1m", which is refused. For memory "1E" ends in the
  // unit exa, but "2.5E-3" ends in a digit, so its E belongs to the exponent.
  const Case cases[] = {
      {"milli: cores for CPU, a thousandth of a byte for memory", "250m", 0.25, 0.25},
      {"milli that is not exact in binary", "100m", 0.1, 0.1},
      {"a plain number", "2", 2.0, 2.0},
      {"blanks around", " 2 ", 2.0, 2.0},
      {"tabs, line feeds and Unicode spaces around (NBSP, ideographic space)", "\t\n\u00a02\u3000", 2.0, 2.0},
      {"a binary unit with a fraction", "1.5Gi", none, 1610612736.0},
      {"mebibytes", "128Mi", none, 134217728.0},
      {"every binary unit", "1Ei", none, 0x1p60},
      {"kilo in lower case is both a CPU and a memory unit", "1k", 1000.0, 1000.0},
      {"kilo in upper case is only memory", "1K", none, 1000.0},
      {"giga is only memory", "2G", none, 2e9},
      {"mega is not a CPU unit", "1M", none, 1e6},
      {"Ki is not a CPU unit", "1Ki", none, 1024.0},
      {"nano cores from the metrics API", "12345678n", 0.012345678, none},
      {"micro cores", "500u", 0.0005, none},
      {"an exponent without a unit", "1e3", 1000.0, 1000.0},
      {"E alone is exa for memory", "1E", none, 1e18},
      {"an exponent without digits", "5e", none, none},
      {"an upper-case exponent", "2.5E-3", 0.0025, 0.0025},
      {"an exponent followed by a unit", "1e3m", 1.0, 1.0},
      {"the empty text", "", none, none},
      {"only white space", " \t\u2003 ", none, none},
      {"letters", "abc", none, none},
      {"a CPU unit alone", "m", none, none},
      {"a memory unit alone", "Ki", none, none},
      {"infinity", "inf", inf, inf},
      {"infinity spelled out in mixed case", "InFiNiTy", inf, inf},
      {"nan: the last n is the nano unit for CPU, and 'na' is no number", "nan", none, nan},
      {"NaN with a capital N has no unit: not-a-number for both", "NaN", nan, nan},
      {"a negative number is not clamped", "-250m", -0.25, -0.25},
      {"a negative binary quantity", "-1Ki", none, -1024.0},
      {"a plus sign", "+3", 3.0, 3.0},
      {"a trailing point", "5.", 5.0, 5.0},
      {"a leading point", ".5", 0.5, 0.5},
      {"a point alone", ".", none, none},
      {"a point with a unit", ".m", none, none},
      {"two signs", "+-1", none, none},
      {"a sign alone", "-", none, none},
      {"a hexadecimal number", "0x10", none, none},
      {"digit group separators", "1,000", none, none},
      {"white space inside", "1 m", none, none},
      {"two units: only one is ever removed", "1mm", none, none},
      {"a binary unit on a CPU text with m: not a CPU unit", "1Mi", none, 1048576.0},
      {"far beyond the range: infinity", "1e999", inf, inf},
      {"far below the range: zero", "1e-999", 0.0, 0.0},
      {"below the range with a unit", "1e-400Ki", none, 0.0},
      {"a negative number far beyond the range", "-1e999", -inf, -inf},
      {"a long run of digits rounds to the nearest double", "0.3000000000000000444", 0.30000000000000004,
       0.30000000000000004},
      {"halfway between two doubles: the even one", "9007199254740993", 9007199254740992.0, 9007199254740992.0},
      {"the smallest subnormal survives", "5e-324", 5e-324, 5e-324},
      {"nan with a payload is no number", "nan(1)", none, none},
      {"a unit that is a multibyte character is not a unit", "5\u00b5", none, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description + std::string(": \"") + c.text + "\"");
    const auto cpu = parse_cpu_quantity(c.text);
    const auto memory = parse_memory_quantity(c.text);
    // Neither check is fatal, so a row reports both readers even when the first one misses.
    EXPECT_TRUE(same(cpu, c.cpu)) << "cpu " << shown(cpu) << ", expected " << shown(c.cpu);
    EXPECT_TRUE(same(memory, c.memory)) << "memory " << shown(memory) << ", expected " << shown(c.memory);
  }
}

// The comparisons are exact, without a tolerance, so another order of operations that changes the
// last bit fails here.
TEST(Quantities, TheUnitIsOneFloatMultiplicationOfTheNumberRead) {
  // 0.1 * 1e-9 and 1e-10 differ in their last bit: the reader multiplies, it does not parse "0.1e-9".
  EXPECT_EQ(*parse_cpu_quantity("0.1n"), 0.1 * 1e-9);
  EXPECT_EQ(*parse_memory_quantity("1500m"), 1500.0 / 1000.0);
  // Multiplying by 1024, a power of two, changes only the exponent, so the result keeps the digits
  // of the double nearest 0.1.
  EXPECT_EQ(*parse_memory_quantity("0.1Ki"), 0.1 * 1024.0);
}

TEST(ReportNumbers, FloatsAreWrittenShortestAndAlwaysAsFloats) {
  struct Case {
    const char* description;
    double value;
    const char* json;
  };
  // JSON has no form for NaN or the infinities, hence null for them. Whole numbers keep ".0" so
  // that a reader sees a float, except where the exponent form is used.
  const Case cases[] = {
      {"zero keeps its point", 0.0, "0.0"},
      {"negative zero", -0.0, "-0.0"},
      {"a whole number", 2.0, "2.0"},
      {"a fraction", 0.35, "0.35"},
      {"a large whole number", 17179869184.0, "17179869184.0"},
      {"beyond sixteen digits: the exponent form", 1e18, "1e18"},
      {"a long exponent form", 1.5e20, "1.5e20"},
      {"a small fraction", 0.0005, "0.0005"},
      {"smaller still: the exponent form", 1.2345678e-8, "1.2345678e-8"},
      {"the widened 32-bit tenth", static_cast<double>(0.1f), "0.10000000149011612"},
      {"not a number", nan, "null"},
      {"infinity", inf, "null"},
      {"minus infinity", -inf, "null"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    std::string out;
    // The writer adds to the end of the string, so each row starts with an empty one.
    json_append_f64(out, c.value);
    EXPECT_EQ(out, c.json);
  }
  std::string sample;
  // The 32-bit writer looks for the shortest text that reads back as the same float, here 0.1; the
  // same value widened to a double needs 0.10000000149011612, as in the table above.
  json_append_f32(sample, 0.1f);
  sample += ',';
  json_append_f32(sample, 134217728.0f);
  sample += ',';
  json_append_f32(sample, std::numeric_limits<float>::quiet_NaN());
  // 2^27 as a float: eight digits already read back to it, and the writer pads them with zeros.
  EXPECT_EQ(sample, "0.1,134217730.0,null");
  std::string limit;
  // A missing value and a NaN are written alike, so the JSON does not tell them apart.
  json_append_optional_f64(limit, std::nullopt);
  EXPECT_EQ(limit, "null");
}

}  // namespace
}  // namespace qm::metrics
