#pragma once
// The namespaces of a context's cluster, for the page's namespace choice.
#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "state/client_cache.hpp"
#include "state/kubeconfig.hpp"
#include "state/locked.hpp"

namespace qm {

// The Accept header of the namespace list: metadata only.
inline constexpr std::string_view namespace_list_accept =
    "application/json;as=PartialObjectMetadataList;g=meta.k8s.io;v=v1";

// The names of all namespaces, sorted as bytes, from one list request. A user who may not list them (HTTP 403) gets
// the context's own namespace alone, or nothing when the context names none; every other failure is returned.
// `contexts` is the last loaded report of the contexts.
[[nodiscard]] boost::asio::awaitable<Result<std::vector<std::string>>> fetch_namespaces(
    ClientCache& clients, const SharedLocked<ContextReport>& contexts, std::string context);

// The namespace of the first context of the report named `context` (byte for byte); absent when there is no such
// context or it names no namespace.
std::optional<std::string> context_default_namespace(const SharedLocked<ContextReport>& contexts,
                                                     std::string_view context);

}  // namespace qm
