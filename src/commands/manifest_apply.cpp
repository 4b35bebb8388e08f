/*
 * Applies a multi-document YAML text to a cluster, one PATCH per document. The kinds and the
 * client of the context come first, then the whole text is parsed, so a YAML error stops the run
 * before any object is sent. Documents are applied one after another in their order, and the first
 * failure ends the run with its error; what was applied before it stays on the server and is not
 * reported.
 */
#include "commands/manifest_apply.hpp"

#include <boost/json/object.hpp>

#include <utility>

#include "codec/json.hpp"
#include "codec/json_read.hpp"
#include "codec/lower_case.hpp"
#include "codec/yaml.hpp"
#include "commands/api_for_kind.hpp"
#include "commands/discovery.hpp"
#include "commands/dynamic_object.hpp"
#include "commands/objects.hpp"
#include "kube/client.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// One document sent as a server-side apply; the stored object the server answers with is read and dropped.
[[nodiscard]] net::awaitable<Result<std::string>> apply_document(const kube::Client& client,
                                                                 const std::vector<KindRef>& kinds,
                                                                 json::value document,
                                                                 const std::optional<std::string>& default_namespace) {
  // The kind is looked up first because the next step moves `document` away.
  auto kind = applied_kind(kinds, document);
  if (!kind) co_return kind.error();
  auto object = read_dynamic_object(std::move(document));
  if (!object) co_return object.error();
  // Points into `object`, which must stay alive and unmodified until the result text is built at
  // the end. The metadata reader has already ensured that a name, if present, is a text.
  const json::value* name = object->at("metadata").get_object().if_contains("name");
  if (!name) co_return AppError::other("metadata.name is required");
  const std::string namespace_name = applied_namespace(*object, default_namespace);
  auto api = api_for_kind(client, *kind, std::string_view(namespace_name));
  if (!api) co_return api.error();
  auto path = api->object_path(name->get_string());
  if (!path) co_return path.error();
  kube::Request request;
  request.method = "PATCH";
  request.path = std::move(*path);
  // With force the server lets this manager take over fields that others own, where it would
  // otherwise answer with a conflict.
  request.query.add("force", "true").add("fieldManager", field_manager);
  request.headers = {{"Accept", "application/json"}, {"Content-Type", "application/apply-patch+yaml"}};
  // JSON is valid YAML, so a compact JSON body fits the YAML patch type.
  request.body = json_compact(*object);
  auto body = co_await client.request(std::move(request));
  if (!body) co_return body.error();
  if (auto stored = answered_object(*body); !stored) co_return stored.error();
  co_return unicode_lower(kind->kind) + "/" + std::string(name->get_string());
}

}  // namespace

Result<KindRef> applied_kind(const std::vector<KindRef>& kinds, const json::value& document) {
  const std::string api_version = std::string(json_string_at(document, {"apiVersion"}));
  const std::string kind_name = std::string(json_string_at(document, {"kind"}));
  // `apps/v1` splits into group `apps` and version `v1`; `v1` has no slash and belongs to the core
  // group.
  const std::size_t slash = api_version.find('/');
  const std::string group = slash == std::string::npos ? std::string() : api_version.substr(0, slash);
  const std::string version = slash == std::string::npos ? api_version : api_version.substr(slash + 1);
  for (const KindRef& kind : kinds) {
    if (kind.group != group || kind.kind != kind_name) continue;
    KindRef found = kind;
    // The version is the document's own, which may differ from the discovered one; the verbs were
    // read for the discovered version and are cleared.
    found.version = version;
    found.verbs.clear();
    return found;
  }
  return AppError::other("unknown resource type " + api_version + "/" + kind_name);
}

std::string applied_namespace(const json::object& object, const std::optional<std::string>& default_namespace) {
  const json::value* own = object.at("metadata").get_object().if_contains("namespace");
  if (own && own->is_string()) return std::string(own->get_string());
  return default_namespace.value_or("default");
}

net::awaitable<Result<std::vector<std::string>>> server_side_apply(ClientCache& clients, DiscoveryCache& discovery,
                                                                   std::string context, std::string yaml,
                                                                   std::optional<std::string> default_namespace) {
  auto kinds = co_await discover_kinds(clients, discovery, context, false);
  if (!kinds) co_return kinds.error();
  auto client = co_await clients.client_for(context);
  if (!client) co_return client.error();
  auto documents = yaml_read_documents(yaml);
  if (!documents) co_return documents.error();
  std::vector<std::string> applied;
  for (json::value& document : *documents) {
    // Null documents add no entry, so the result can be shorter than the list of documents.
    if (document.is_null()) continue;
    auto result = co_await apply_document(*client, **kinds, json_sorted(std::move(document)), default_namespace);
    if (!result) co_return result.error();
    applied.push_back(std::move(*result));
  }
  co_return applied;
}

}  // namespace qm
