/*
 * Parses version texts from the outside in, cutting off the build part, then the pre-release, then
 * reading the three numbers, and orders the results. Comparison relies on what parsing ensured:
 * numeric identifiers carry no leading zeros, which lets them be compared as text.
 */
#include "update/version.hpp"

#include <algorithm>
#include <charconv>

namespace qm::update {
namespace {

bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Refuses "01" but takes "0". A value beyond 64 bits, such as 18446744073709551616, makes
// from_chars report an error and gives none.
std::optional<std::uint64_t> numeric_part(std::string_view text) {
  if (!all_digits(text) || (text.size() > 1 && text[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool identifier_char(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-';
}

// Splits at "." none when a piece is empty or holds a character outside [0-9A-Za-z-].
std::optional<std::vector<std::string>> identifiers(std::string_view text) {
  std::vector<std::string> out;
  for (;;) {
    auto dot = text.find('.');
    // Without a further dot this takes the rest of the text. A trailing dot, as in "rc.", leaves
    // an empty last piece, which is refused.
    std::string_view piece = text.substr(0, dot);
    if (piece.empty() || !std::all_of(piece.begin(), piece.end(), identifier_char)) return std::nullopt;
    out.emplace_back(piece);
    if (dot == std::string_view::npos) return out;
    text.remove_prefix(dot + 1);
  }
}

// Pre-release identifiers: numeric ones compare as numbers and below alphanumeric ones; a shorter list that is a
// prefix of a longer one comes first.
int compare_prerelease(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    bool a_num = all_digits(a[i]), b_num = all_digits(b[i]);
    if (a_num && b_num) {
      // With no leading zeros the longer number is the larger, so "9" comes before "10"; equal
      // lengths fall through to the text comparison, which then agrees with the numeric order.
      if (a[i].size() != b[i].size()) return a[i].size() < b[i].size() ? -1 : 1;
    } else if (a_num != b_num) {
      return a_num ? -1 : 1;
    }
    if (int c = a[i].compare(b[i]); c != 0) return c < 0 ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
  // The build part goes first because it may itself hold a dash: "1.0.0+a-b" has no pre-release.
  if (auto plus = text.find('+'); plus != std::string_view::npos) {
    if (!identifiers(text.substr(plus + 1))) return std::nullopt;
    text = text.substr(0, plus);
  }
  Version version;
  if (auto dash = text.find('-'); dash != std::string_view::npos) {
    auto pre = identifiers(text.substr(dash + 1));
    if (!pre) return std::nullopt;
    for (const std::string& id : *pre) {
      if (all_digits(id) && !numeric_part(id)) return std::nullopt;  // leading zero
    }
    version.prerelease = std::move(*pre);
    text = text.substr(0, dash);
  }
  std::uint64_t* parts[] = {&version.major, &version.minor, &version.patch};
  for (int i = 0; i < 3; ++i) {
    auto dot = text.find('.');
    if ((i < 2) == (dot == std::string_view::npos)) return std::nullopt;
    auto number = numeric_part(text.substr(0, dot));
    if (!number) return std::nullopt;
    *parts[i] = *number;
    text = i < 2 ? text.substr(dot + 1) : std::string_view();
  }
  return version;
}

bool newer_than(const Version& candidate, const Version& current) {
  if (candidate.major != current.major) return candidate.major > current.major;
  if (candidate.minor != current.minor) return candidate.minor > current.minor;
  if (candidate.patch != current.patch) return candidate.patch > current.patch;
  // A release comes after every pre-release of the same numbers.
  if (candidate.prerelease.empty() || current.prerelease.empty()) {
    // 1.0.0 is newer than 1.0.0-rc.1, not the reverse, and two equal releases give false.
    return candidate.prerelease.empty() && !current.prerelease.empty();
  }
  return compare_prerelease(candidate.prerelease, current.prerelease) > 0;
}

}  // namespace qm::update
