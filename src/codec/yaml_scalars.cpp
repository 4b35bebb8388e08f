/*
 * Decides which JSON value a plain scalar stands for. resolve_plain compares the text with the
 * fixed words first, then lets the first character decide whether a number is worth trying, and
 * falls back to the text itself. The number helpers answer nullopt for "not this type" rather than
 * raising an error, so the next reading can be tried. Nothing is shared between calls.
 */
#include "codec/yaml_scalars.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace qm {

namespace json = boost::json;

namespace {

// Succeeds only if the whole text is digits of the base and the value fits; empty text, a stray
// character and overflow all give nullopt.
template <class Integer>
std::optional<Integer> parse_digits(std::string_view digits, int base) {
  if (digits.empty()) return std::nullopt;
  Integer value{};
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Splits an optional base prefix the way Go's ParseInt with base 0 does: 0x, 0o, 0b, or a leading 0 (octal).
std::pair<std::string_view, int> split_base(std::string_view digits) {
  // A lone 0 stays decimal. 0644 becomes 644 in base 8, which is 420. 08 becomes 8, which is no
  // octal digit, so the integer reading fails and resolve_plain ends with the float 8.0.
  if (digits.size() >= 2 && digits[0] == '0') {
    char p = digits[1];
    if (p == 'x' || p == 'X') return {digits.substr(2), 16};
    if (p == 'o' || p == 'O') return {digits.substr(2), 8};
    if (p == 'b' || p == 'B') return {digits.substr(2), 2};
    return {digits.substr(1), 8};
  }
  return {digits, 10};
}

std::optional<json::value> parse_integer(std::string_view text) {
  bool negative = false;
  std::string_view rest = text;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == '-')) {
    negative = rest[0] == '-';
    rest.remove_prefix(1);
  }
  auto [digits, base] = split_base(rest);
  // from_chars would accept a sign of its own; the sign was taken above.
  if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) return std::nullopt;
  auto magnitude = parse_digits<std::uint64_t>(digits, base);
  if (!magnitude) return std::nullopt;
  constexpr std::uint64_t int64_limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative) {
    // The lowest int64 has a magnitude one above the highest, hence the + 1. The unsigned
    // subtraction wraps and the cast brings it back: 5 becomes 2^64 - 5, then -5.
    if (*magnitude > int64_limit + 1) return std::nullopt;
    return json::value(static_cast<std::int64_t>(0 - *magnitude));
  }
  if (*magnitude <= int64_limit) return json::value(static_cast<std::int64_t>(*magnitude));
  if (text[0] == '+') return std::nullopt;  // an unsigned number takes no sign
  return json::value(*magnitude);
}

// [-+]?(\.[0-9]+|[0-9]+(\.[0-9]*)?)([eE][-+]?[0-9]+)?
bool is_yaml_float(std::string_view s) {
  // from_chars also accepts words such as -inf, so this check has to come before parse_float. "1."
  // and ".5" pass; a lone dot and "1e" do not.
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t start = i;
    while (i < s.size() && is_digit(s[i])) ++i;
    return i - start;
  };
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
  if (i < s.size() && s[i] == '.') {
    ++i;
    if (digits() == 0) return false;
  } else {
    if (digits() == 0) return false;
    if (i < s.size() && s[i] == '.') {
      ++i;
      digits();
    }
  }
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ++i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == s.size();
}

std::optional<double> parse_float(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  double value = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (end != s.data() + s.size()) return std::nullopt;
  // from_chars reports overflow and underflow alike, so the exponent's sign decides: 1e-400 gives
  // 0, 1e400 stays a text.
  if (ec == std::errc::result_out_of_range) {
    // Too small rounds to zero; too large stays a text, as in kubectl.
    if (s.find("e-") == std::string_view::npos && s.find("E-") == std::string_view::npos) return std::nullopt;
    return s[0] == '-' ? -0.0 : 0.0;
  }
  if (ec != std::errc()) return std::nullopt;
  return value;
}

}  // namespace

bool looks_like_timestamp(std::string_view s) {
  // What follows the dash is not checked, so 2024-foo matches too.
  return s.size() > 4 && is_digit(s[0]) && is_digit(s[1]) && is_digit(s[2]) && is_digit(s[3]) && s[4] == '-';
}

Resolved resolve_plain(std::string_view text) {
  using Table = std::array<std::string_view, 11>;
  static constexpr Table truths = {"y", "Y", "yes", "Yes", "YES", "true", "True", "TRUE", "on", "On", "ON"};
  static constexpr Table falsities = {"n", "N", "no", "No", "NO", "false", "False", "FALSE", "off", "Off", "OFF"};
  auto in = [&](auto& table) {
    for (std::string_view word : table)
      if (word == text) return true;
    return false;
  };
  if (text.empty() || text == "~" || text == "null" || text == "Null" || text == "NULL") return {nullptr};
  if (in(truths)) return {true};
  if (in(falsities)) return {false};
  if (text == "<<") return {json::value(json::string("<<")), true};
  if (text == ".nan" || text == ".NaN" || text == ".NAN") return {std::numeric_limits<double>::quiet_NaN()};
  for (std::string_view sign : {"", "+", "-"}) {
    for (std::string_view word : {".inf", ".Inf", ".INF"}) {
      // With equal lengths, the sign and the word cover the text exactly.
      if (text.size() == sign.size() + word.size() && text.starts_with(sign) && text.ends_with(word)) {
        double inf = std::numeric_limits<double>::infinity();
        return {sign == "-" ? -inf : inf};
      }
    }
  }
  char first = text[0];
  if (first == '.') {
    // Underscores are dropped only in the other branch: .1_0 stays a text, while 0.1_0 is 0.1.
    if (is_yaml_float(text)) {
      if (auto d = parse_float(text)) return {*d};
    }
  } else if (is_digit(first) || first == '+' || first == '-') {
    if (!looks_like_timestamp(text)) {
      std::string plain;
      for (char c : text)
        if (c != '_') plain += c;
      // Integers go first because the float grammar accepts 12 as well. A number too large for
      // uint64 fails here and becomes a float.
      if (auto integer = parse_integer(plain)) return {std::move(*integer)};
      if (is_yaml_float(plain)) {
        if (auto d = parse_float(plain)) return {*d};
      }
    }
  }
  return {json::value(json::string(text))};
}

}  // namespace qm
