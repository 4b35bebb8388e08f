/*
 * Turns settings into JSON and back. Reading goes from text to a parsed value to a Settings, with
 * one reader per member, picked by name for an object and by position for an array. The readers
 * fill a Settings local to settings_from_json, so a failure part-way hands out nothing half
 * filled. Writing has two separate forms, an object and a laid-out text, and a new member has to
 * be added to both as well as to the reader table.
 */
#include "state/settings.hpp"

#include <array>

#include "codec/json.hpp"
#include "codec/json_types.hpp"
#include "codec/text_decoding.hpp"

namespace qm {
namespace json = boost::json;

namespace {

using FieldResult = boost::system::result<void, std::string>;

// Stops at the first element that is not a string and names that element's type, not the array's;
// paths read before it stay in `out`, which the caller then drops.
FieldResult read_extra_kubeconfigs(const json::value& value, Settings& out) {
  const auto* array = value.if_array();
  if (!array) return invalid_type_text(value, "a sequence");
  out.extra_kubeconfigs.clear();
  for (const auto& element : *array) {
    const auto* text = element.if_string();
    if (!text) return invalid_type_text(element, "a string");
    out.extra_kubeconfigs.emplace_back(*text);
  }
  return {};
}

FieldResult read_scan_kube_dir(const json::value& value, Settings& out) {
  const auto* flag = value.if_bool();
  if (!flag) return invalid_type_text(value, "a boolean");
  out.scan_kube_dir = *flag;
  return {};
}

FieldResult read_bookmarks(const json::value& value, Settings& out) {
  const auto* object = value.if_object();
  if (!object) return invalid_type_text(value, "a map");
  out.bookmarks.clear();
  for (const auto& member : *object) {
    const auto* text = member.value().if_string();
    if (!text) return invalid_type_text(member.value(), "a string");
    out.bookmarks.insert_or_assign(std::string(member.key()), std::string(*text));
  }
  return {};
}

struct Field {
  std::string_view name;
  FieldResult (*read)(const json::value&, Settings&);
};
// Element i of the array form is read by row i, so the order here is part of the format, and the
// row count is the longest array accepted.
constexpr std::array<Field, 3> fields{{
    {settings_fields[0], read_extra_kubeconfigs},
    {settings_fields[1], read_scan_kube_dir},
    {settings_fields[2], read_bookmarks},
}};

}  // namespace

// Members are looked up in table order, so with two bad members the error is about the earlier
// row, whatever the input's order. An array may be short: [["a"], false] sets the first two
// members and leaves bookmarks empty.
boost::system::result<Settings, std::string> settings_from_json(const json::value& value) {
  Settings settings;
  if (const auto* object = value.if_object()) {
    for (const auto& field : fields) {
      if (const auto* member = object->if_contains(field.name)) {
        if (auto r = field.read(*member, settings); !r) return r.error();
      }
    }
    return settings;
  }
  if (const auto* array = value.if_array()) {
    // Four elements give "invalid length 4"; without this check the loop would index past the
    // table.
    if (array->size() > fields.size()) {
      return "invalid length " + std::to_string(array->size()) + ", expected fewer elements in array";
    }
    for (size_t i = 0; i < array->size(); ++i) {
      if (auto r = fields[i].read((*array)[i], settings); !r) return r.error();
    }
    return settings;
  }
  return invalid_type_text(value, settings_expecting);
}

std::optional<Settings> settings_from_file_text(std::string_view text) {
  // The parser skips only space, tab, line feed and carriage return around the value, so a byte-order mark or
  // anything after the value makes the file invalid. Only a member of the settings named twice is an error: a key
  // repeated inside bookmarks or inside a member the program does not know is not.
  auto value = json_parse(text, JsonParseOptions{.reject_duplicate_top_level_members = true});
  if (!value) return std::nullopt;
  auto settings = settings_from_json(*value);
  if (!settings) return std::nullopt;
  return std::move(*settings);
}

json::object settings_json(const Settings& settings) {
  json::object out;
  json::array paths;
  for (const auto& path : settings.extra_kubeconfigs) paths.emplace_back(path);
  out["extraKubeconfigs"] = std::move(paths);
  out["scanKubeDir"] = settings.scan_kube_dir;
  json::object bookmarks;
  for (const auto& [key, value] : settings.bookmarks) bookmarks[key] = value;
  out["bookmarks"] = std::move(bookmarks);
  return out;
}

std::optional<std::string> settings_file_text(const Settings& settings) {
  for (const auto& path : settings.extra_kubeconfigs) {
    if (!is_valid_utf8(path)) return std::nullopt;
  }
  std::string out = "{\n  \"extraKubeconfigs\": [";
  for (size_t i = 0; i < settings.extra_kubeconfigs.size(); ++i) {
    out += i == 0 ? "\n    " : ",\n    ";
    json_append_string(out, settings.extra_kubeconfigs[i]);
  }
  // Separators go before their element, so no comma trails; this break is added only for a
  // non-empty list, which keeps an empty one as [].
  if (!settings.extra_kubeconfigs.empty()) out += "\n  ";
  out += "],\n  \"scanKubeDir\": ";
  out += settings.scan_kube_dir ? "true" : "false";
  out += ",\n  \"bookmarks\": {";
  bool first = true;
  for (const auto& [key, value] : settings.bookmarks) {
    out += first ? "\n    " : ",\n    ";
    first = false;
    json_append_string(out, key);
    out += ": ";
    json_append_string(out, value);
  }
  if (!settings.bookmarks.empty()) out += "\n  ";
  out += "}\n}";
  return out;
}

}  // namespace qm
