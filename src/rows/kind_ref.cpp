/*
 * Writes a KindRef as a JSON object through the tag_invoke overload that boost::json::value_from
 * finds by argument-dependent lookup. Members keep their insertion order, so the order of the
 * emplace calls is the output order.
 */
#include "rows/kind_ref.hpp"

#include <boost/json/value.hpp>
#include <boost/json/value_from.hpp>

namespace qm {

void tag_invoke(boost::json::value_from_tag, boost::json::value& out, const KindRef& kind) {
  boost::json::array verbs;
  verbs.reserve(kind.verbs.size());
  for (const auto& verb : kind.verbs) verbs.emplace_back(verb);
  auto& object = out.emplace_object();
  object.reserve(6);
  object.emplace("group", kind.group);
  object.emplace("version", kind.version);
  object.emplace("kind", kind.kind);
  object.emplace("plural", kind.plural);
  object.emplace("namespaced", kind.namespaced);
  object.emplace("verbs", std::move(verbs));
}

}  // namespace qm
