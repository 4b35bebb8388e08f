#pragma once
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <boost/system/result.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm {

// The user's settings, kept in settings.json. `bookmarks` is carried unchanged; nothing in the core reads it.
struct Settings {
  std::vector<std::string> extra_kubeconfigs;  // stored exactly as given, in the user's order
  bool scan_kube_dir = true;
  std::map<std::string, std::string> bookmarks;  // ordered by key in byte order

  bool operator==(const Settings&) const = default;
};

// What the JSON reader names in its type errors.
inline constexpr std::string_view settings_expecting = "struct Settings";
// The members of the object form, which is also the order of the array form.
inline constexpr std::string_view settings_fields[] = {"extraKubeconfigs", "scanKubeDir", "bookmarks"};

// Settings from a JSON value: an object (unknown members skipped, missing members take their defaults) or an
// array of at most three elements in field order. Null is never accepted for a field. The error is the reason
// text of a rejected argument, e.g. "invalid type: null, expected a sequence".
boost::system::result<Settings, std::string> settings_from_json(const boost::json::value& value);

// The settings file's text to settings. White space around the value is only space, tab, line feed and
// carriage return (a byte-order mark makes the file invalid); a member named twice rejects the file. Nothing
// when the file is invalid in any way.
std::optional<Settings> settings_from_file_text(std::string_view text);

// The JSON form (members extraKubeconfigs, scanKubeDir, bookmarks in that order; bookmarks sorted by key).
boost::json::object settings_json(const Settings& settings);

// The settings file's text: the JSON form laid out with two-space indentation and line feeds, no final line
// feed. Nothing when a path of extraKubeconfigs is not valid UTF-8.
std::optional<std::string> settings_file_text(const Settings& settings);

}  // namespace qm
