#pragma once
// The update manifest the update service publishes at "/updates/latest.json":
//
//   {"version": "0.2.4", "notes": "...", "date": "2026-12-01T00:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://...", "signature": "<the .minisig file's text>"}}}
//
// `notes` and `date` may be absent; every other member is required. Unknown members are ignored, so that a later
// service may add some.
#include <map>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "update/version.hpp"

namespace qm::update {

struct PlatformRelease {
  std::string url;        // https only
  std::string signature;  // the minisign signature file's text
};

struct Manifest {
  std::string version_text;
  Version version;
  std::string notes;
  std::string date;
  std::map<std::string, PlatformRelease, std::less<>> platforms;
};

// A manifest larger than this is refused before it is read.
inline constexpr std::size_t manifest_size_limit = 1 << 20;

// Reads a manifest. The error names what is wrong ("the update manifest has no version", ...).
Result<Manifest> parse_manifest(std::string_view text);

// The platform key of this build: "linux-" followed by the processor ("x86_64", "aarch64", ...).
std::string_view current_platform();

}  // namespace qm::update
