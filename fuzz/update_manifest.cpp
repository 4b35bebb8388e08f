// The update manifest the update service sends, through its reader: what reads has a well-formed version (never
// newer than itself) and only https download addresses.
#include "fuzz_check.hpp"
#include "update/manifest.hpp"

using qm::fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = qm::fuzz::input_text(data, size);
  auto manifest = qm::update::parse_manifest(text);
  if (!manifest) {
    require(!qm::display_app_error(manifest.error()).empty(), "a refused manifest says why");
    return 0;
  }
  auto version = qm::update::parse_version(manifest->version_text);
  require(version.has_value(), "the version read reads again");
  require(!qm::update::newer_than(manifest->version, manifest->version), "no version is newer than itself");
  for (const auto& [name, release] : manifest->platforms) {
    require(release.url.starts_with("https://"), "every download address is https");
  }
  return 0;
}
