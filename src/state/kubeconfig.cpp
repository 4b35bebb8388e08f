/*
 * Turns the settings and the environment into one merged kubeconfig plus a report for the page.
 * The candidate paths arrive in load order; each is read, decoded, parsed and checked into a
 * record of its own, and the records are then merged with the earlier file winning. A file that
 * fails leaves an error line and the loop goes on. Context records are built last, from the
 * finished merge, because a context in one file may name a cluster that another file defines.
 */
#include "state/kubeconfig.hpp"

#include <cstdlib>
#include <set>

#include "codec/text_decoding.hpp"
#include "codec/yaml.hpp"
#include "error/app_error.hpp"
#include "platform/paths.hpp"
#include "state/file_io.hpp"
#include "state/kubeconfig_record.hpp"

namespace qm {
namespace json = boost::json;
namespace fs = std::filesystem;

namespace {

// The path in double quotes, with backslashes and quotes escaped.
std::string quoted_path(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

std::string read_failure_text(std::string_view path, std::string_view reason) {
  return "failed to read kubeconfig from '" + quoted_path(path) + "': " + std::string(reason);
}

std::string parse_failure_text(std::string_view reason) {
  return "failed to parse kubeconfig YAML: " + std::string(reason);
}

// Reads, decodes and folds the documents of one file into its record. The error is the text after "{path}: ".
boost::system::result<json::object, std::string> read_kubeconfig_file(const fs::path& path,
                                                                      const std::string& text_of_path) {
  auto bytes = read_regular_file(path, kubeconfig_max_bytes);
  if (!bytes) {
    const auto& failure = bytes.error();
    // A zero code means the reader refused the file itself, so its message holds the reason.
    return read_failure_text(text_of_path, failure.code ? os_error_text(failure.code.value()) : failure.message);
  }
  auto text = decode_kubeconfig_text(std::move(*bytes));
  if (!text) return read_failure_text(text_of_path, text.error().text);
  std::string_view yaml = *text;
  if (yaml.starts_with("\xEF\xBB\xBF")) yaml.remove_prefix(3);  // a mark inside the decoded text

  auto documents = yaml_read_documents(yaml);
  if (!documents) {
    const AppError error = documents.error();  // error() returns a copy: keep it alive while its text is used
    const std::string* problem = error.text();
    return parse_failure_text(problem ? *problem : display_app_error(error));
  }
  // Stays empty when no document has content; the file then counts as read and yields an empty
  // record rather than an error.
  std::optional<KubeconfigMerger> folded;
  for (auto& document : *documents) {
    if (document.is_null()) continue;  // an empty document contributes nothing
    auto record = kubeconfig_record_from_document(std::move(document));
    if (!record) return parse_failure_text(record.error());
    // This has to happen before the merge, as a merged record no longer tells which folder its
    // entries came from. A bare file name has no parent path, and its references stay as written.
    if (path.has_parent_path()) make_file_references_absolute(*record, path.parent_path());
    // Documents of one file merge as separate files do, with the first one winning, except that a
    // mismatch of kind or apiVersion here fails the whole file.
    if (!folded) {
      folded.emplace(std::move(*record));
    } else if (auto merged = folded->merge(*record); !merged) {
      return merged.error();
    }
  }
  return folded ? std::move(*folded).take() : empty_kubeconfig_record();
}

const json::string* text_member(const json::object& object, std::string_view name) {
  const auto* value = object.if_contains(name);
  return value ? value->if_string() : nullptr;
}

std::optional<std::string> optional_text(const json::object& object, std::string_view name) {
  if (const auto* text = text_member(object, name)) return std::string(*text);
  return std::nullopt;
}

// The merged kubeconfig with its contexts and clusters indexed by name.
struct MergedIndex {
  // Declared first because the initialisers below read it, and members are initialised in
  // declaration order.
  const json::object& merged;
  NamedEntryIndex contexts{merged, "contexts"};
  NamedEntryIndex clusters{merged, "clusters"};
  const json::string* current = text_member(merged, "current-context");
};

// The record of a context recorded from `source`, or nothing when the merged kubeconfig has no body for it.
std::optional<ContextRecord> next_context_record(const MergedIndex& index, const std::string& name,
                                                 const std::string& source) {
  const json::object* entry = index.contexts.find(name);
  const json::value* body = entry ? entry->if_contains("context") : nullptr;
  // A context entry may consist of a name alone, which the record check allows; there is nothing
  // to show for it.
  if (!body || !body->is_object()) return std::nullopt;
  const json::object& context = body->get_object();

  ContextRecord record;
  record.name = name;
  record.cluster = optional_text(context, "cluster").value_or("");
  record.user = optional_text(context, "user");
  record.namespace_ = optional_text(context, "namespace");
  if (const json::object* cluster = index.clusters.find(record.cluster)) {
    if (const auto* cluster_body = cluster->if_contains("cluster"); cluster_body && cluster_body->is_object()) {
      record.server = optional_text(cluster_body->get_object(), "server");
    }
  }
  record.source = source;
  record.is_current = index.current && *index.current == name;
  return record;
}

json::value optional_json(const std::optional<std::string>& text) {
  return text ? json::value(*text) : json::value(nullptr);
}

json::array text_array(const std::vector<std::string>& texts) {
  json::array out;
  for (const auto& text : texts) out.emplace_back(text);
  return out;
}

}  // namespace

KubeconfigSources KubeconfigSources::from_environment() {
  KubeconfigSources sources;
  if (const char* value = std::getenv("KUBECONFIG"); value && is_valid_utf8(value)) {
    sources.kubeconfig_variable = value;
  }
  if (auto home = platform::home_dir()) sources.kube_dir = *home / ".kube";
  return sources;
}

KubeconfigLoad load_kubeconfigs(const Settings& settings) {
  return load_kubeconfigs(settings, KubeconfigSources::from_environment());
}

KubeconfigLoad load_kubeconfigs(const Settings& settings, const KubeconfigSources& sources) {
  KubeconfigLoad load;
  std::optional<KubeconfigMerger> merged;
  std::vector<std::pair<std::string, std::string>> recorded;  // (context name, path text), first sighting
  std::set<std::string, std::less<>> recorded_names;

  for (const auto& path : deduplicate_candidates(kubeconfig_candidates(settings, sources))) {
    // The path as formed (not its canonical form), invalid UTF-8 replaced: the page matches these texts.
    const std::string text_of_path = platform::path_text(path);
    auto record = read_kubeconfig_file(path, text_of_path);
    if (!record) {
      load.report.errors.push_back(text_of_path + ": " + record.error());
      continue;
    }
    // The names are noted before the merge because the first record is moved into the merger
    // below. These accessors rely on the record having a contexts array whose entries each have a
    // text name, which the record check ensures.
    for (const auto& entry : (*record)["contexts"].get_array()) {
      const auto& name = entry.get_object().at("name").get_string();
      // With "dev" in file A and then in file B, the second emplace reports false and A stays the
      // source.
      if (recorded_names.emplace(name).second) recorded.emplace_back(std::string(name), text_of_path);
    }
    // A file listed here was read and parsed; it can still get an error line if its merge fails
    // below.
    load.report.files.push_back(text_of_path);
    if (!merged) {
      merged.emplace(std::move(*record));
      continue;
    }
    // A failed merge leaves the merged kubeconfig as it was.
    if (auto result = merged->merge(*record); !result) {
      load.report.errors.push_back(text_of_path + ": " + result.error());
    }
  }

  // Must precede the index, which keeps pointers into this object; changing the config while the
  // index is in use would leave them dangling.
  load.merged.config = merged ? std::move(*merged).take() : empty_kubeconfig_record();
  if (!merged) return load;
  const MergedIndex index{load.merged.config};
  for (const auto& [name, source] : recorded) {
    // A noted name can lack a usable body in the merge, for example when its file was refused for
    // a mismatching kind; it is then left out.
    if (auto record = next_context_record(index, name, source)) {
      load.report.contexts.push_back(std::move(*record));
    }
  }
  return load;
}

json::value context_report_json(const ContextReport& report) {
  json::array contexts;
  for (const auto& record : report.contexts) {
    json::object object;
    object["name"] = record.name;
    object["cluster"] = record.cluster;
    // Absent values are written as null so that each context object has the same seven keys.
    object["user"] = optional_json(record.user);
    object["namespace"] = optional_json(record.namespace_);
    object["server"] = optional_json(record.server);
    object["source"] = record.source;
    object["isCurrent"] = record.is_current;
    contexts.push_back(std::move(object));
  }
  json::object out;
  out["contexts"] = std::move(contexts);
  out["files"] = text_array(report.files);
  out["errors"] = text_array(report.errors);
  return out;
}

}  // namespace qm
