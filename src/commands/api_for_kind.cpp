/*
 * Builds the collection path and API version for requests on one resource kind, checking path
 * segments before any path is put together.
 */
#include "commands/api_for_kind.hpp"

#include "kube/request.hpp"

namespace qm {

Result<std::string> KindApi::object_path(std::string_view name) const {
  auto segment = kube::checked_segment(name);
  if (!segment) return segment.error();
  return collection_path + "/" + std::string(name);
}

Result<KindApi> api_for_kind(const kube::Client& client, const KindRef& kind,
                             std::optional<std::string_view> namespace_name) {
  // The path builder leaves out an empty plural; a kind always has one.
  if (auto plural = kube::checked_segment(kind.plural); !plural) return plural.error();
  // A namespace given for a cluster-scoped kind is dropped here without an error.
  std::string_view scope = kind.namespaced && namespace_name ? *namespace_name : std::string_view();
  auto path = kube::resource_path(kind.group, kind.version, kind.plural, scope);
  if (!path) return path.error();
  // The core group has an empty name, so its version stands alone: "" and "v1" give "v1".
  std::string api_version = kind.group.empty() ? kind.version : kind.group + "/" + kind.version;
  return KindApi{client, std::move(api_version), std::move(*path)};
}

}  // namespace qm
