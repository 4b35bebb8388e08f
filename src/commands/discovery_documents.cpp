/*
 * Parses the aggregated and the plain discovery documents into groups, versions and resources, and
 * builds one flat list of kinds from the groups. Parsing goes through a reader that remembers the
 * first type error and lets reading go on with empty values; the loops stop on that error, and
 * each parser checks it before returning a result. A bad document therefore gives an error and no
 * partial list. Building the list reports no errors: a group whose version cannot be found is
 * passed over.
 */
#include "commands/discovery_documents.hpp"

#include <boost/json/value.hpp>

#include <algorithm>
#include <charconv>
#include <tuple>

#include "codec/json.hpp"
#include "kube/errors.hpp"

namespace qm {

namespace json = boost::json;

namespace {

AppError unreadable(std::string what) { return kube::deserialize_error(std::move(what)); }

// Strict member readers: a missing member reads as empty, a member of the wrong type fails the document.
struct Reader {
  std::optional<AppError> error;

  // Null comes back both for an absent or null member and for a failure; `error` tells the two
  // apart.
  const json::value* member(const json::value& object, std::string_view key) {
    if (!object.is_object()) return fail("expected an object");
    const json::value* found = object.get_object().if_contains(key);
    return found && !found->is_null() ? found : nullptr;
  }

  const json::array* array(const json::value& object, std::string_view key) {
    static const json::array empty;
    const json::value* found = member(object, key);
    // An absent array reads as a shared empty one, so callers can loop over it; null is left for
    // the case where an error is already recorded.
    if (!found) return error ? nullptr : &empty;
    if (!found->is_array()) return fail("`" + std::string(key) + "` is not an array");
    return &found->get_array();
  }

  std::string text(const json::value& object, std::string_view key) {
    const json::value* found = member(object, key);
    if (!found) return {};
    // The comma operator records the error first and then yields an empty string, because fail
    // returns nullptr, from which no std::string may be built.
    if (!found->is_string()) return fail("`" + std::string(key) + "` is not a string"), std::string();
    return std::string(found->get_string());
  }

  bool boolean(const json::value& object, std::string_view key) {
    const json::value* found = member(object, key);
    if (!found) return false;
    if (!found->is_bool()) return fail("`" + std::string(key) + "` is not a boolean"), false;
    return found->get_bool();
  }

  std::vector<std::string> texts(const json::value& object, std::string_view key) {
    std::vector<std::string> out;
    const json::array* items = array(object, key);
    if (!items) return out;
    for (const json::value& item : *items) {
      if (!item.is_string()) return fail("`" + std::string(key) + "` holds a value that is not a string"), out;
      out.emplace_back(item.get_string());
    }
    return out;
  }

  std::nullptr_t fail(std::string what) {
    if (!error) error = unreadable(std::move(what));
    return nullptr;
  }
};

// Callers may use get_object on the result without a check, as a body that is not an object fails
// here.
Result<json::value> parse_document(std::string_view body) {
  auto parsed = json_parse(body);
  if (!parsed) return unreadable(display_app_error(parsed.error()));
  if (!parsed->is_object()) return unreadable("expected an object");
  return std::move(*parsed);
}

// Either sign is enough: the content type is searched as a case-sensitive substring, and a body
// that names the kind passes whatever its content type says.
bool is_aggregated_list(std::string_view content_type, const json::value& document) {
  if (content_type.find("as=APIGroupDiscoveryList") != std::string_view::npos) return true;
  const json::value* kind = document.get_object().if_contains("kind");
  return kind && kind->is_string() && kind->get_string() == "APIGroupDiscoveryList";
}

DiscoveredResource read_aggregated_resource(Reader& reader, const json::value& item) {
  DiscoveredResource resource;
  resource.plural = reader.text(item, "resource");
  if (const json::value* response_kind = reader.member(item, "responseKind")) {
    resource.kind = reader.text(*response_kind, "kind");
  }
  resource.namespaced = reader.text(item, "scope") == "Namespaced";
  resource.verbs = reader.texts(item, "verbs");
  return resource;
}

}  // namespace

AppError empty_group_error(std::string_view group) {
  return AppError::cluster(
      ClientError::link(ClientErrorKind::other, "Error from discovery: Empty Api Group: " + std::string(group)));
}

Result<void> read_aggregated_discovery(std::string_view content_type, std::string_view body, DiscoveredGroups& groups) {
  auto document = parse_document(body);
  if (!document) return document.error();
  if (!is_aggregated_list(content_type, *document)) {
    return AppError::other("the answer is not an aggregated discovery list");
  }
  Reader reader;
  // Groups are collected here first and merged at the end, so that a failure halfway leaves the
  // caller's `groups` untouched.
  DiscoveredGroups read;
  const json::array* items = reader.array(*document, "items");
  for (std::size_t i = 0; items && i < items->size() && !reader.error; ++i) {
    const json::value& item = (*items)[i];
    std::string name;
    if (const json::value* metadata = reader.member(item, "metadata")) name = reader.text(*metadata, "name");
    DiscoveredGroup group;
    const json::array* versions = reader.array(item, "versions");
    for (std::size_t v = 0; versions && v < versions->size() && !reader.error; ++v) {
      DiscoveredVersion version{reader.text((*versions)[v], "version"), {}};
      const json::array* resources = reader.array((*versions)[v], "resources");
      for (std::size_t r = 0; resources && r < resources->size() && !reader.error; ++r) {
        version.resources.push_back(read_aggregated_resource(reader, (*resources)[r]));
      }
      group.versions.push_back(std::move(version));
    }
    // This test has to precede the empty check: a `versions` member of the wrong type also leaves
    // the group without versions and would be misreported as an empty group.
    if (reader.error) break;
    if (group.versions.empty()) return empty_group_error(name);
    // The server's order decides here, not the version priority: versions v1beta1 and v1, in that
    // order, make v1beta1 the preferred one.
    group.preferred_version = group.versions.front().version;
    read.insert_or_assign(std::move(name), std::move(group));
  }
  if (reader.error) return *reader.error;
  for (auto& [name, group] : read) groups.insert_or_assign(name, std::move(group));
  return {};
}

Result<std::vector<PlainGroup>> read_plain_group_list(std::string_view body) {
  auto document = parse_document(body);
  if (!document) return document.error();
  Reader reader;
  std::vector<PlainGroup> out;
  const json::array* items = reader.array(*document, "groups");
  for (std::size_t i = 0; items && i < items->size() && !reader.error; ++i) {
    const json::value& item = (*items)[i];
    PlainGroup group{reader.text(item, "name"), std::nullopt, {}};
    // Without this member the preferred version stays unset, the state in which chosen_version
    // falls back on version priority. An object that lacks `version` sets it to empty text, which
    // is not the same as unset.
    if (const json::value* preferred = reader.member(item, "preferredVersion")) {
      group.preferred_version = reader.text(*preferred, "version");
    }
    const json::array* versions = reader.array(item, "versions");
    for (std::size_t v = 0; versions && v < versions->size() && !reader.error; ++v) {
      group.versions.push_back(reader.text((*versions)[v], "version"));
    }
    if (reader.error) break;
    if (group.versions.empty()) return empty_group_error(group.name);
    out.push_back(std::move(group));
  }
  if (reader.error) return *reader.error;
  return out;
}

Result<std::vector<std::string>> read_core_versions(std::string_view body) {
  auto document = parse_document(body);
  if (!document) return document.error();
  Reader reader;
  std::vector<std::string> versions = reader.texts(*document, "versions");
  if (reader.error) return *reader.error;
  if (versions.empty()) return empty_group_error("");
  return versions;
}

Result<std::vector<DiscoveredResource>> read_resource_list(std::string_view body) {
  auto document = parse_document(body);
  if (!document) return document.error();
  Reader reader;
  std::vector<DiscoveredResource> out;
  const json::array* items = reader.array(*document, "resources");
  for (std::size_t i = 0; items && i < items->size() && !reader.error; ++i) {
    const json::value& item = (*items)[i];
    // Braced initialisers run left to right, so when several members are bad the error reported is
    // that of the first in this order.
    DiscoveredResource resource{reader.text(item, "name"), reader.text(item, "kind"),
                                reader.boolean(item, "namespaced"), reader.texts(item, "verbs")};
    if (resource.plural.find('/') == std::string::npos) out.push_back(std::move(resource));
  }
  if (reader.error) return *reader.error;
  return out;
}

namespace {

// A version of the form v{major}, v{major}beta{minor} or v{major}alpha{minor}.
struct KubeVersion {
  // Compared before the numbers, so a stable version outranks a beta of a higher major: v1 is (2,
  // 1, 0) and v2beta1 is (1, 2, 1).
  int stability = 0;  // 2 stable, 1 beta, 0 alpha
  unsigned long major = 0;
  unsigned long minor = 0;
};

// Consumes the leading digits of `text`; on failure `text` keeps its position. A number too large
// for unsigned long fails as well, so its version is ranked among those of other forms.
bool read_number(std::string_view& text, unsigned long& out) {
  if (text.empty() || text.front() < '0' || text.front() > '9') return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  if (ec != std::errc()) return false;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  return true;
}

// The whole text must match: v1beta2 gives stability 1, major 1, minor 2, while v1beta, v1rc1 and
// 1 give nothing.
std::optional<KubeVersion> kube_version(std::string_view text) {
  KubeVersion version;
  if (text.empty() || text.front() != 'v') return std::nullopt;
  text.remove_prefix(1);
  if (!read_number(text, version.major)) return std::nullopt;
  if (text.empty()) {
    version.stability = 2;
    return version;
  }
  if (text.starts_with("beta")) {
    version.stability = 1;
    text.remove_prefix(4);
  } else if (text.starts_with("alpha")) {
    text.remove_prefix(5);
  } else {
    return std::nullopt;
  }
  if (!read_number(text, version.minor) || !text.empty()) return std::nullopt;
  return version;
}

}  // namespace

bool version_priority_before(std::string_view a, std::string_view b) {
  auto ka = kube_version(a);
  auto kb = kube_version(b);
  if (ka && kb) {
    // Greater-than, because higher numbers come first; comparing numbers puts v10 before v9, which
    // byte order would not.
    return std::tie(ka->stability, ka->major, ka->minor) > std::tie(kb->stability, kb->major, kb->minor);
  }
  if (ka || kb) return ka.has_value();
  return a < b;
}

namespace {

const DiscoveredVersion* chosen_version(const DiscoveredGroup& group) {
  // Views a string owned by `group`, so no copy is made; it stays empty when there is neither a
  // preference nor a version.
  std::string_view wanted;
  if (group.preferred_version) {
    wanted = *group.preferred_version;
  } else if (!group.versions.empty()) {
    // The smallest element under this ordering is the version of highest priority: of v1beta1, v2
    // and v1 it is v2.
    wanted = std::min_element(group.versions.begin(), group.versions.end(), [](const auto& a, const auto& b) {
               return version_priority_before(a.version, b.version);
             })->version;
  }
  // A preferred version that the group does not list gives null, and the group then adds no kinds.
  auto found = std::find_if(group.versions.begin(), group.versions.end(),
                            [&](const DiscoveredVersion& version) { return version.version == wanted; });
  return found == group.versions.end() ? nullptr : &*found;
}

bool has_verb(const std::vector<std::string>& verbs, std::string_view verb) {
  return std::find(verbs.begin(), verbs.end(), verb) != verbs.end();
}

}  // namespace

std::vector<KindRef> build_kinds(const DiscoveredGroups& groups) {
  std::vector<KindRef> kinds;
  for (const auto& [name, group] : groups) {
    const DiscoveredVersion* version = chosen_version(group);
    if (!version) continue;
    for (const DiscoveredResource& resource : version->resources) {
      if (!has_verb(resource.verbs, "list") || !has_verb(resource.verbs, "watch")) continue;
      // The events.k8s.io Event is the core Event served again; the core one stays.
      if (name == "events.k8s.io" && resource.kind == "Event") continue;
      kinds.push_back(
          KindRef{name, version->version, resource.kind, resource.plural, resource.namespaced, resource.verbs});
    }
  }
  // Each group contributes at most one version, so entries that tie here come from the same
  // resource list and keep the order it had.
  std::stable_sort(kinds.begin(), kinds.end(), [](const KindRef& a, const KindRef& b) {
    return std::tie(a.kind, a.group) < std::tie(b.kind, b.group);
  });
  return kinds;
}

}  // namespace qm
