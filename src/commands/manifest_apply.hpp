#pragma once
// A manifest of one or more YAML documents applied to a cluster, document by document, each as a server-side apply
// that takes ownership of every field it sets.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/discovery_cache.hpp"
#include "error/result.hpp"
#include "rows/kind_ref.hpp"
#include "state/client_cache.hpp"

namespace qm {

// The kind a document names: the first kind of `kinds` with the document's group and kind (the discovered version is
// not compared), at the document's own version. Fails with "unknown resource type {apiVersion}/{kind}".
Result<KindRef> applied_kind(const std::vector<KindRef>& kinds, const boost::json::value& document);

// Where a document goes: its own metadata.namespace when present (also when empty), else `default_namespace`, else
// "default".
std::string applied_namespace(const boost::json::object& object, const std::optional<std::string>& default_namespace);

// Applies every document of `yaml` in order: discovery (cached when it can be), then the client, then every
// document read before the first request. Null documents are skipped. The answer holds "{kind in lower
// case}/{name}" per applied document; the first failure ends the call, and the documents applied before it stay.
// A name or namespace that would change what the path addresses is refused before that document's request.
[[nodiscard]] boost::asio::awaitable<Result<std::vector<std::string>>> server_side_apply(
    ClientCache& clients, DiscoveryCache& discovery, std::string context, std::string yaml,
    std::optional<std::string> default_namespace);

}  // namespace qm
