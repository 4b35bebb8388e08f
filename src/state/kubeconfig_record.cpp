/*
 * Checks and normalises kubeconfig records held as JSON objects, merges them and looks entries up
 * by name. A document first passes the shape checks, which drop null members and make sure the
 * three named lists exist; the later steps rely on that. File references are then joined to the
 * folder of their file, and KubeconfigMerger folds the records together in load order. Lookups
 * return the first entry of a name, which is also the one the merge keeps. Tables drive the
 * checks, so a newly used member needs a row there.
 */
#include "state/kubeconfig_record.hpp"

#include <array>
#include <map>
#include <optional>
#include <span>

#include "codec/json_types.hpp"
#include "codec/text_decoding.hpp"

namespace qm {
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// The two sequence shapes differ in depth: list accepts elements of any type, while text_list
// looks at each one.
enum class Shape { text, flag, map, list, text_list };

struct Member {
  std::string_view name;
  Shape shape;
};

// The members whose types the program relies on; any other member is kept unchecked.
constexpr std::array<Member, 5> top_level_members{{
    {"kind", Shape::text},
    {"apiVersion", Shape::text},
    {"current-context", Shape::text},
    {"preferences", Shape::map},
    {"extensions", Shape::list},
}};
constexpr std::array<Member, 8> cluster_members{{
    {"server", Shape::text},
    {"certificate-authority", Shape::text},
    {"certificate-authority-data", Shape::text},
    {"proxy-url", Shape::text},
    {"tls-server-name", Shape::text},
    {"insecure-skip-tls-verify", Shape::flag},
    {"disable-compression", Shape::flag},
    {"extensions", Shape::list},
}};
// as-uid has to be a string, so a value that arrives as a JSON number is refused.
constexpr std::array<Member, 14> user_members{{
    {"client-certificate", Shape::text},
    {"client-key", Shape::text},
    {"client-certificate-data", Shape::text},
    {"client-key-data", Shape::text},
    {"token", Shape::text},
    {"tokenFile", Shape::text},
    {"username", Shape::text},
    {"password", Shape::text},
    {"as", Shape::text},
    {"as-uid", Shape::text},
    {"as-groups", Shape::text_list},
    {"as-user-extra", Shape::map},
    {"exec", Shape::map},
    {"auth-provider", Shape::map},
}};
constexpr std::array<Member, 6> exec_members{{
    {"command", Shape::text},
    {"args", Shape::text_list},
    {"env", Shape::list},
    {"apiVersion", Shape::text},
    {"installHint", Shape::text},
    {"provideClusterInfo", Shape::flag},
}};
constexpr std::array<Member, 4> context_members{{
    {"cluster", Shape::text},
    {"user", Shape::text},
    {"namespace", Shape::text},
    {"extensions", Shape::list},
}};

struct NamedList {
  std::string_view list;  // "clusters"
  std::string_view body;  // "cluster"
  std::span<const Member> members;
};
// The order sets which error is reported first: a bad cluster hides a bad user, as checking stops
// at the first failure.
const std::array<NamedList, 3> named_lists{{
    {"clusters", "cluster", cluster_members},
    {"users", "user", user_members},
    {"contexts", "context", context_members},
}};

std::string_view expected_text(Shape shape) {
  switch (shape) {
    case Shape::text: return "a string";
    case Shape::flag: return "a boolean";
    case Shape::map: return "a map";
    case Shape::list: return "a sequence";
    case Shape::text_list: return "a sequence of strings";
  }
  return "a value";
}

bool fits(const json::value& value, Shape shape) {
  switch (shape) {
    case Shape::text: return value.is_string();
    case Shape::flag: return value.is_bool();
    case Shape::map: return value.is_object();
    case Shape::list: return value.is_array();
    case Shape::text_list: {
      // An empty array passes; a null element does not, because nulls are dropped from maps only.
      if (!value.is_array()) return false;
      for (const auto& element : value.get_array()) {
        if (!element.is_string()) return false;
      }
      return true;
    }
  }
  return false;
}

// Null members count as absent: removes them, keeping the order of the others (erasing from a JSON object
// would move its last member into the gap).
void drop_null_members(json::object& object) {
  bool any_null = false;
  for (const auto& member : object) any_null = any_null || member.value().is_null();
  if (!any_null) return;
  // Using the same storage lets the values and the finished object be moved; with different
  // storage Boost.JSON would copy them.
  json::object kept(object.storage());
  for (auto& member : object) {
    if (!member.value().is_null()) kept.emplace(member.key(), std::move(member.value()));
  }
  object = std::move(kept);
}

// Drops null members and checks the types of the known ones.
boost::system::result<void, std::string> check_members(json::object& object, std::span<const Member> members,
                                                       const std::string& where) {
  // Dropping nulls has to come first, otherwise a null for a known member would be reported as a
  // wrong type.
  drop_null_members(object);
  for (const auto& member : members) {
    const auto* value = object.if_contains(member.name);
    if (value && !fits(*value, member.shape)) {
      return where + std::string(member.name) + ": " + invalid_type_text(*value, expected_text(member.shape));
    }
  }
  return {};
}

boost::system::result<void, std::string> check_entries(json::object& record, const NamedList& named) {
  // Indexing inserts a null member when the key is missing, which the next line turns into an
  // empty list.
  json::value& list = record[named.list];
  if (list.is_null()) list.emplace_array();  // absent (or null) is an empty list
  json::array& entries = list.get_array();
  for (size_t i = 0; i < entries.size(); ++i) {
    // For entry 2 of contexts the prefix is "contexts[2]."; the error for an entry that is not a
    // map cuts the final dot to give "contexts[2]: ...".
    const std::string where = std::string(named.list) + "[" + std::to_string(i) + "].";
    auto* entry = entries[i].if_object();
    if (!entry) return where.substr(0, where.size() - 1) + ": " + invalid_type_text(entries[i], "a map");
    if (auto r = check_members(*entry, std::array<Member, 1>{{{"name", Shape::text}}}, where); !r) return r;
    // A null name was removed by the check above, so it is reported as missing too.
    if (!entry->contains("name")) return where + "name: missing field `name`";
    auto* body = entry->if_contains(named.body);
    if (!body) continue;
    if (!body->is_object()) {
      return where + std::string(named.body) + ": " + invalid_type_text(*body, "a map");
    }
    const std::string body_where = where + std::string(named.body) + ".";
    if (auto r = check_members(body->get_object(), named.members, body_where); !r) return r;
    if (auto* exec = body->get_object().if_contains("exec")) {
      // Only a user's plugin is ever run, but an entry of any list that names one must name a map.
      if (!exec->is_object()) return body_where + "exec: " + invalid_type_text(*exec, "a map");
      if (auto r = check_members(exec->get_object(), exec_members, body_where + "exec."); !r) return r;
    }
  }
  return {};
}

// The referenced path joined to `folder`, or nothing when it stays as written.
std::optional<std::string> absolute_reference(const fs::path& folder, std::string_view reference) {
  // Folder "/etc/kube" with "certs/ca.pem" gives "/etc/kube/certs/ca.pem"; a ".." in the reference
  // is kept, as the join does not resolve it.
  if (reference.empty() || reference.starts_with('/')) return std::nullopt;
  std::string joined = (folder / reference).native();
  // The folder can contain bytes that are not UTF-8, and those must not get into the JSON text.
  if (!is_valid_utf8(joined)) return std::nullopt;
  return joined;
}

void make_member_absolute(json::object& body, std::string_view member, const fs::path& folder) {
  auto* value = body.if_contains(member);
  if (!value || !value->is_string()) return;
  if (auto joined = absolute_reference(folder, value->get_string())) *value = *joined;
}

json::object* body_of(json::value& entry, std::string_view body) {
  auto* object = entry.if_object();
  if (!object) return nullptr;
  auto* value = object->if_contains(body);
  return value ? value->if_object() : nullptr;
}

const json::string* text_member(const json::object& record, std::string_view name) {
  const auto* value = record.if_contains(name);
  return value ? value->if_string() : nullptr;
}

const json::string* entry_name(const json::value& entry) {
  const auto* object = entry.if_object();
  return object ? text_member(*object, "name") : nullptr;
}

// A key's position selects its set in KubeconfigMerger::names_, so both arrays need the same
// length and order.
constexpr std::array<std::string_view, 3> named_list_keys{"clusters", "users", "contexts"};

// The index of a named list's key, or nothing for any other member.
std::optional<size_t> named_list_index(std::string_view key) {
  for (size_t i = 0; i < named_list_keys.size(); ++i) {
    if (named_list_keys[i] == key) return i;
  }
  return std::nullopt;
}

}  // namespace

json::object empty_kubeconfig_record() {
  json::object record;
  for (const auto& named : named_lists) record[named.list] = json::array();
  return record;
}

boost::system::result<json::object, std::string> kubeconfig_record_from_document(json::value document) {
  auto* record = document.if_object();
  if (!record) return invalid_type_text(document, "a kubeconfig map");
  // An empty current context names no context: treat it as not set, so that a later file can set it.
  if (auto* current = record->if_contains("current-context");
      current && current->is_string() && current->get_string().empty()) {
    *current = nullptr;
  }
  // The three lists are checked entry by entry below, after the top-level shapes.
  if (auto r = check_members(*record, top_level_members, ""); !r) return r.error();
  // check_entries takes the list as an array without testing it, so the type test comes first; a
  // missing list passes it and is created there.
  for (const auto& named : named_lists) {
    if (const auto* list = record->if_contains(named.list); list && !list->is_array()) {
      return std::string(named.list) + ": " + invalid_type_text(*list, "a sequence");
    }
    if (auto r = check_entries(*record, named); !r) return r.error();
  }
  return std::move(*record);
}

// Needs a record that has passed the shape check: the lists must be arrays, and an exec member of
// a user must be a map.
void make_file_references_absolute(json::object& record, const fs::path& folder) {
  for (auto& entry : record["clusters"].as_array()) {
    if (auto* cluster = body_of(entry, "cluster")) make_member_absolute(*cluster, "certificate-authority", folder);
  }
  for (auto& entry : record["users"].as_array()) {
    auto* user = body_of(entry, "user");
    if (!user) continue;
    // The "-data" members hold the contents themselves rather than a path, so they are left out.
    for (std::string_view member : {"client-certificate", "client-key", "tokenFile"}) {
      make_member_absolute(*user, member, folder);
    }
    auto* exec = user->if_contains("exec");
    auto* command = exec ? exec->get_object().if_contains("command") : nullptr;
    // With "bin/login" the command is joined to the folder, "login" stays bare, and
    // "/usr/bin/login" passes this test but is left alone by absolute_reference.
    if (command && command->is_string() && command->get_string().find('/') != json::string::npos) {
      make_member_absolute(exec->get_object(), "command", folder);
    }
  }
}

// The first record is taken over as it is, so names repeated inside it remain in the list; the
// sets just hold each name once.
KubeconfigMerger::KubeconfigMerger(json::object first) : result_(std::move(first)) {
  for (size_t i = 0; i < named_list_keys.size(); ++i) {
    const auto* list = result_.if_contains(named_list_keys[i]);
    if (!list || !list->is_array()) continue;
    for (const auto& entry : list->get_array()) {
      if (const auto* name = entry_name(entry)) names_[i].emplace(*name);
    }
  }
}

boost::system::result<void, std::string> KubeconfigMerger::merge(const json::object& later) {
  // Only two present texts can disagree. If the first record has no kind, the second one's is
  // adopted below and the third is compared with that.
  auto disagree = [&](std::string_view member) {
    const auto* a = text_member(result_, member);
    const auto* b = text_member(later, member);
    return a && b && *a != *b;
  };
  // Both tests come before any change, which is what leaves the result untouched on failure.
  if (disagree("kind")) return std::string("kubeconfigs with mismatching kind cannot be merged");
  if (disagree("apiVersion")) return std::string("kubeconfigs with mismatching api version cannot be merged");

  for (const auto& member : later) {
    const auto list = named_list_index(member.key());
    auto* existing = result_.if_contains(member.key());
    if (list && member.value().is_array() && (!existing || existing->is_array())) {
      // Entries whose names are held already are dropped: the first record that names one wins.
      json::array& entries = existing ? existing->get_array() : result_[member.key()].emplace_array();
      for (const auto& entry : member.value().get_array()) {
        const auto* name = entry_name(entry);
        // The emplace both tests and records the name, so a second entry of the same name within
        // `later` is dropped as well. Entries are copied, leaving `later` unchanged.
        if (name && names_[*list].emplace(*name).second) entries.push_back(entry);
      }
    } else if (!existing) {
      // Other members are taken whole or not at all: an earlier "preferences" map is not combined
      // with a later one.
      result_[member.key()] = member.value();
    }
  }
  return {};
}

const json::object* find_named_entry(const json::object& record, std::string_view list, std::string_view name) {
  const auto* entries = record.if_contains(list);
  if (!entries || !entries->is_array()) return nullptr;
  for (const auto& entry : entries->get_array()) {
    const auto* entry_text = entry_name(entry);
    if (entry_text && *entry_text == name) return entry.if_object();
  }
  return nullptr;
}

NamedEntryIndex::NamedEntryIndex(const json::object& record, std::string_view list) {
  const auto* entries = record.if_contains(list);
  if (!entries || !entries->is_array()) return;
  for (const auto& entry : entries->get_array()) {
    // The key is a view of the entry's own name and the value a pointer to the entry, so growing
    // the list or changing a name breaks the index.
    if (const auto* name = entry_name(entry)) first_.emplace(*name, &entry.get_object());  // keeps the first
  }
}

const json::object* NamedEntryIndex::find(std::string_view name) const {
  const auto it = first_.find(name);
  return it == first_.end() ? nullptr : it->second;
}

}  // namespace qm
