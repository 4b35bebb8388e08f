#pragma once
// Discovery of the kinds a cluster serves: aggregated discovery first, the plain per-group documents when that fails
// in any way, and the result cached per context.
#include <boost/asio/awaitable.hpp>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "commands/discovery_cache.hpp"
#include "error/result.hpp"
#include "kube/request.hpp"
#include "state/client_cache.hpp"

namespace qm {

// The Accept header of the aggregated discovery requests: v2, then v2beta1, then the plain documents.
inline constexpr std::string_view aggregated_discovery_accept =
    "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList,"
    "application/json;g=apidiscovery.k8s.io;v=v2beta1;as=APIGroupDiscoveryList,application/json";

// Sends GET `path` (with the aggregated Accept header when `aggregated`, else the client's default) and gives the
// answer; a status outside 2xx is the server's error.
using DiscoveryFetch = std::function<boost::asio::awaitable<Result<kube::Response>>(std::string path, bool aggregated)>;

// The kinds the server behind `fetch` serves, sorted by kind and group. A failure of the aggregated discovery is not
// reported: the plain discovery runs from the start, and only its failure is.
[[nodiscard]] boost::asio::awaitable<Result<std::vector<KindRef>>> discover_with(const DiscoveryFetch& fetch);

// The kinds of a context: the cached list unless `refresh`, else discovered now and cached. A failure leaves the
// cache as it was.
[[nodiscard]] boost::asio::awaitable<Result<KindList>> discover_kinds(ClientCache& clients, DiscoveryCache& discovery,
                                                                      std::string context, bool refresh);

// Drops the cached client and discovered kinds of a context, so that the next lookup builds and discovers afresh.
void forget_client(ClientCache& clients, DiscoveryCache& discovery, std::string_view context);

}  // namespace qm
