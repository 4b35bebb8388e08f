#pragma once
// The requests of one resource kind on one cluster client: its API version and its collection path.
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"
#include "kube/client.hpp"
#include "rows/kind_ref.hpp"

namespace qm {

struct KindApi {
  kube::Client client;
  std::string api_version;      // "v1", "apps/v1"
  std::string collection_path;  // "/api/v1/namespaces/web/pods", "/apis/apps/v1/deployments"

  // One object of the collection: the collection path, "/" and `name` (checked like every segment).
  Result<std::string> object_path(std::string_view name) const;
};

// The handle of `kind` on `client`. It is scoped to `namespace_name` only when the kind is namespaced and the
// namespace is given and not empty; otherwise it covers the whole cluster (all namespaces for a namespaced kind).
// Every segment taken from the kind or the namespace is refused when it could change what the path addresses
// (empty, "." or "..", or holding "/", "?", "#", "%" or a control character). Sends nothing.
Result<KindApi> api_for_kind(const kube::Client& client, const KindRef& kind,
                             std::optional<std::string_view> namespace_name);

}  // namespace qm
