/*
 * Turns the text of an update manifest into a Manifest and stops at the first problem with an
 * error. Control runs from parse_manifest, which checks the size, the JSON and the top-level
 * members, down to platform_release for each platform entry; both read their strings through
 * text_member. Nothing is kept between calls. current_platform stands apart: its text is fixed at
 * compile time and has the form of the keys in the platforms map.
 */
#include "update/manifest.hpp"

#include <boost/json/value.hpp>

#include "codec/json.hpp"

namespace qm::update {
namespace json = boost::json;
namespace {

// `what` continues the sentence, so it starts with a verb: "has no platforms" becomes "the update
// manifest has no platforms".
AppError manifest_error(std::string_view what) { return AppError::other("the update manifest " + std::string(what)); }

// A member that must be a string; `optional` members may be absent (an empty text then).
Result<std::string> text_member(const json::object& object, std::string_view key, std::string_view owner,
                                bool optional = false) {
  // `owner` brings its own leading space and is empty for top-level members: key "url" with owner
  // " for linux-x86_64" reads "has no url for linux-x86_64".
  const json::value* value = object.if_contains(key);
  if (!value) {
    // Only absence is excused: an optional member that is present as null or a number still fails
    // below.
    if (optional) return std::string();
    return manifest_error("has no " + std::string(key) + std::string(owner));
  }
  if (!value->is_string()) {
    return manifest_error("has a member \"" + std::string(key) + "\"" + std::string(owner) + " that is not a text");
  }
  return std::string(value->get_string());
}

Result<PlatformRelease> platform_release(std::string_view name, const json::value& value) {
  std::string owner = " for " + std::string(name);
  if (!value.is_object()) return manifest_error("has an entry" + owner + " that is not an object");
  PlatformRelease release;
  auto url = text_member(value.get_object(), "url", owner);
  if (!url) return url.error();
  // The download is verified by its signature, but it still travels only over TLS.
  if (!url->starts_with("https://")) return manifest_error("has a url" + owner + " that is not https");
  release.url = std::move(*url);
  auto signature = text_member(value.get_object(), "signature", owner);
  if (!signature) return signature.error();
  release.signature = std::move(*signature);
  return release;
}

}  // namespace

Result<Manifest> parse_manifest(std::string_view text) {
  // Checked before parsing, so an oversized text costs no parser work; exactly 1048576 bytes still
  // pass.
  if (text.size() > manifest_size_limit) return manifest_error("is larger than 1 MiB");
  // The known members nest three objects deep (root, platforms, one entry), so 16 leaves room for
  // unknown ones.
  auto parsed = json_parse(text, JsonParseOptions{.max_depth = 16});
  if (!parsed) return manifest_error("is not JSON: " + display_app_error(parsed.error()));
  if (!parsed->is_object()) return manifest_error("is not a JSON object");
  const json::object& root = parsed->get_object();
  Manifest manifest;
  auto version = text_member(root, "version", "");
  if (!version) return version.error();
  auto parsed_version = parse_version(*version);
  if (!parsed_version)
    return manifest_error("has a version that is not a version number: " + json_compact(json::string(*version)));
  // Moved only now, because parse_version and the error text above still read it.
  manifest.version_text = std::move(*version);
  manifest.version = std::move(*parsed_version);
  auto notes = text_member(root, "notes", "", true);
  if (!notes) return notes.error();
  manifest.notes = std::move(*notes);
  auto date = text_member(root, "date", "", true);
  if (!date) return date.error();
  manifest.date = std::move(*date);
  const json::value* platforms = root.if_contains("platforms");
  if (!platforms) return manifest_error("has no platforms");
  if (!platforms->is_object()) return manifest_error("has platforms that are not an object");
  // One bad entry rejects the whole manifest, even when it belongs to a platform other than this
  // build's. An empty object passes, so a lookup in the result may find nothing.
  for (const auto& [name, entry] : platforms->get_object()) {
    auto release = platform_release(name, entry);
    if (!release) return release.error();
    manifest.platforms.insert_or_assign(std::string(name), std::move(*release));
  }
  return manifest;
}

// The build target decides, not the machine: a 32-bit x86 build on a 64-bit processor still
// answers "linux-i686".
std::string_view current_platform() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#elif defined(__i386__)
  return "linux-i686";
#elif defined(__arm__)
  return "linux-armv7";
#else
  return "linux-unknown";
#endif
}

}  // namespace qm::update
