/*
 * Turns quantity texts into doubles in two stages: a unit parser trims the text and picks a factor
 * from its ending, then the number reader checks and converts what is left. The reader walks the
 * whole text against its own grammar before std::from_chars sees it, so one stray character gives
 * no value. The trimming decodes UTF-8 from both ends, since a white space character can take
 * several bytes. No state is kept between calls, and failure travels as an empty optional until
 * the JSON helper at the end turns it into 0.
 */
#include "metrics/quantity.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <limits>
#include <system_error>

namespace qm::metrics {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Only ASCII letters of `text` are folded, so `lower_word` must already be in lower case or it can
// never match.
bool equals_ignoring_case(std::string_view text, std::string_view lower_word) {
  if (text.size() != lower_word.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lower_word[i]) return false;
  }
  return true;
}

// The White_Space code points of Unicode.
bool is_unicode_space(std::uint32_t code) {
  return (code >= 0x09 && code <= 0x0d) || code == 0x20 || code == 0x85 || code == 0xa0 || code == 0x1680 ||
         (code >= 0x2000 && code <= 0x200a) || code == 0x2028 || code == 0x2029 || code == 0x202f || code == 0x205f ||
         code == 0x3000;
}

// The code point that starts at `at` and its length in bytes; length 0 when the bytes there are no valid UTF-8.
struct Decoded {
  std::uint32_t code = 0;
  std::size_t length = 0;
};

// `at` must lie inside the text: the lead byte is read before any length check.
Decoded decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return {lead, 1};
  // A byte from 0x80 to 0xbf only continues a code point, so as a lead it gets length 0 and is
  // refused.
  std::size_t length = lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
  if (length == 0 || at + length > text.size()) return {};
  // The shift leaves just the payload bits of the lead: 0x1f for two bytes, 0x0f for three, 0x07
  // for four. E2 80 83 gives 2, then 0x80, then 0x2003, which is a white space.
  std::uint32_t code = lead & (0x7f >> length);
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0) != 0x80) return {};
    code = (code << 6) | (byte(at + i) & 0x3f);
  }
  return {code, length};
}

// The start of the last code point of a non-empty text (the last byte when it is no valid UTF-8 ending).
std::size_t last_code_point_start(std::string_view text) {
  std::size_t at = text.size() - 1;
  // Three steps back are enough, because a code point has at most four bytes.
  for (std::size_t back = 0; back < 3 && at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80; ++back) {
    --at;
  }
  // The code point must end exactly where the text ends. Otherwise the last byte is returned,
  // which does not decode on its own, and the caller stops trimming there.
  return decode_at(text, at).length == text.size() - at ? at : text.size() - 1;
}

// Where the grammar's exponent and digits put the decimal point: positive for a number of at least one, so that
// an out-of-range result can be told apart as too large or too small.
bool beyond_one(std::string_view digits_and_point, std::string_view exponent_digits, bool exponent_negative) {
  long long position = 0;  // digits before the point, counting from the first non-zero digit
  bool seen_point = false, seen_significant = false;
  for (char c : digits_and_point) {
    if (c == '.') {
      seen_point = true;
    } else if (c != '0' || seen_significant) {
      seen_significant = true;
      if (!seen_point) ++position;
    } else if (seen_point) {
      // Each zero between the point and the first significant digit moves the number down one
      // place: "0.001" ends at -2, "123" at 3.
      --position;
    }
  }
  long long exponent = 0;
  for (char c : exponent_digits) {
    exponent = exponent * 10 + (c - '0');
    // Stopping here also keeps `exponent` from overflowing on a very long run of digits.
    if (exponent > 1'000'000) break;  // far beyond any double's range either way
  }
  return position + (exponent_negative ? -exponent : exponent) > 0;
}

}  // namespace

// Trimming stops at the first byte that does not decode and leaves it in place, so the number
// grammar refuses the text later.
std::string_view trim_unicode_space(std::string_view text) {
  while (!text.empty()) {
    Decoded first = decode_at(text, 0);
    if (first.length == 0 || !is_unicode_space(first.code)) break;
    text.remove_prefix(first.length);
  }
  while (!text.empty()) {
    std::size_t start = last_code_point_start(text);
    Decoded last = decode_at(text, start);
    if (last.length == 0 || !is_unicode_space(last.code)) break;
    text.remove_suffix(text.size() - start);
  }
  return text;
}

std::optional<double> read_decimal_number(std::string_view text) {
  bool negative = false;
  std::string_view unsigned_text = text;
  if (!unsigned_text.empty() && (unsigned_text.front() == '+' || unsigned_text.front() == '-')) {
    negative = unsigned_text.front() == '-';
    // Only one sign is removed; in "+-5" the second one meets the digit scan and the text is
    // refused.
    unsigned_text.remove_prefix(1);
  }
  if (equals_ignoring_case(unsigned_text, "inf") || equals_ignoring_case(unsigned_text, "infinity")) {
    return negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity();
  }
  if (equals_ignoring_case(unsigned_text, "nan")) {
    return negative ? -std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::quiet_NaN();
  }
  // Digits, an optional point, digits: at least one digit in all.
  std::size_t at = 0, digits = 0;
  while (at < unsigned_text.size() && is_digit(unsigned_text[at])) ++at, ++digits;
  if (at < unsigned_text.size() && unsigned_text[at] == '.') ++at;
  while (at < unsigned_text.size() && is_digit(unsigned_text[at])) ++at, ++digits;
  // "5." and ".5" pass, while "." or an empty text does not.
  if (digits == 0) return std::nullopt;
  const std::string_view mantissa = unsigned_text.substr(0, at);
  std::string_view exponent_digits;
  bool exponent_negative = false;
  if (at < unsigned_text.size() && (unsigned_text[at] == 'e' || unsigned_text[at] == 'E')) {
    ++at;
    if (at < unsigned_text.size() && (unsigned_text[at] == '+' || unsigned_text[at] == '-')) {
      exponent_negative = unsigned_text[at] == '-';
      ++at;
    }
    const std::size_t exponent_start = at;
    while (at < unsigned_text.size() && is_digit(unsigned_text[at])) ++at;
    // An exponent mark needs digits after it: "1e" and "1e+" are no numbers.
    if (at == exponent_start) return std::nullopt;
    exponent_digits = unsigned_text.substr(exponent_start, at - exponent_start);
  }
  if (at != unsigned_text.size()) return std::nullopt;

  // The text now matches the grammar, which from_chars reads exactly (it takes no plus sign: it was removed).
  double value = 0;
  auto [end, error] = std::from_chars(unsigned_text.data(), unsigned_text.data() + unsigned_text.size(), value,
                                      std::chars_format::general);
  // from_chars leaves `value` untouched when out of range and gives the same error for too large
  // and too small. The decimal position decides: "1e400" gives 1 + 400, so infinity; "1e-400"
  // gives 1 - 400, so zero.
  if (error == std::errc::result_out_of_range) {
    value = beyond_one(mantissa, exponent_digits, exponent_negative) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (error != std::errc() || end != unsigned_text.data() + unsigned_text.size()) {
    return std::nullopt;
  }
  return negative ? -value : value;
}

std::optional<double> parse_cpu_quantity(std::string_view text) {
  text = trim_unicode_space(text);
  if (text.empty()) return std::nullopt;
  double factor = 1.0;
  switch (text.back()) {
    case 'n': factor = 1e-9; break;
    case 'u': factor = 1e-6; break;
    case 'm': factor = 0.001; break;
    case 'k': factor = 1000.0; break;
    default: break;
  }
  // A factor of 1.0 doubles as the mark for "no unit", so the last character is cut off only when
  // a unit was found. "250m" becomes 250 * 0.001, and a lone "m" leaves an empty number, which is
  // no value.
  std::string_view number = factor == 1.0 ? text : text.substr(0, text.size() - 1);
  auto value = read_decimal_number(number);
  if (!value) return std::nullopt;
  return *value * factor;
}

std::optional<double> parse_memory_quantity(std::string_view text) {
  text = trim_unicode_space(text);
  struct Suffix {
    std::string_view text;
    double factor;
  };
  static constexpr std::array<Suffix, 6> binary{
      {{"Ki", 0x1p10}, {"Mi", 0x1p20}, {"Gi", 0x1p30}, {"Ti", 0x1p40}, {"Pi", 0x1p50}, {"Ei", 0x1p60}}};
  static constexpr std::array<Suffix, 7> decimal{
      {{"k", 1e3}, {"K", 1e3}, {"M", 1e6}, {"G", 1e9}, {"T", 1e12}, {"P", 1e15}, {"E", 1e18}}};
  if (text.size() >= 2) {
    for (const Suffix& suffix : binary) {
      // The first matching unit settles the result: if the rest is not a number, no other unit is
      // tried. "1.5Gi" is 1.5 * 2^30 = 1610612736.
      if (!text.ends_with(suffix.text)) continue;
      auto value = read_decimal_number(text.substr(0, text.size() - 2));
      if (!value) return std::nullopt;
      return *value * suffix.factor;
    }
  }
  // back() below needs at least one character, and trimming may have left none.
  if (text.empty()) return std::nullopt;
  for (const Suffix& suffix : decimal) {
    // Only a final "E" is a unit: "1E" is 1e18, while "1E3" ends in a digit and reaches the plain
    // reader as 1000.
    if (text.back() != suffix.text.front()) continue;
    auto value = read_decimal_number(text.substr(0, text.size() - 1));
    if (!value) return std::nullopt;
    return *value * suffix.factor;
  }
  if (text.back() == 'm') {
    auto value = read_decimal_number(text.substr(0, text.size() - 1));
    if (!value) return std::nullopt;
    return *value / 1000.0;
  }
  return read_decimal_number(text);
}

double quantity_at(const boost::json::value& value, JsonPath path, std::optional<double> (*parse)(std::string_view)) {
  // Callers cannot tell a real zero from a missing or unreadable quantity. An infinity or NaN that
  // was parsed is a value and passes through unchanged.
  return parse(json_string_at(value, path)).value_or(0.0);
}

}  // namespace qm::metrics
