#pragma once
// Version texts of the form MAJOR.MINOR.PATCH with an optional pre-release ("-rc.1") and build part ("+abc"), and
// their precedence: an update is offered only when its version is strictly newer than the running one.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm::update {

struct Version {
  std::uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string> prerelease;  // dot-separated identifiers; empty for a release
};

// None when `text` is not such a version (no leading "v", no leading zeros, no empty identifiers).
std::optional<Version> parse_version(std::string_view text);

// True when `candidate` has a higher precedence than `current` (the build part counts for nothing).
bool newer_than(const Version& candidate, const Version& current);

}  // namespace qm::update
