// A cluster's discovery answers through every discovery reader: aggregated discovery (with and without its content
// type), the plain group list, the core versions and a resource list; then the kinds built from what was read,
// which the page receives.
#include <boost/json/value_from.hpp>

#include <algorithm>

#include "codec/json.hpp"
#include "commands/discovery_documents.hpp"
#include "fuzz_check.hpp"

using qm::fuzz::require;

namespace {

constexpr std::string_view aggregated_type = "application/json;g=apidiscovery.k8s.io;v=v2;as=APIGroupDiscoveryList";

bool has_verb(const qm::KindRef& kind, std::string_view verb) {
  return std::find(kind.verbs.begin(), kind.verbs.end(), verb) != kind.verbs.end();
}

void check_kinds(const qm::DiscoveredGroups& groups) {
  const auto kinds = qm::build_kinds(groups);
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    require(has_verb(kinds[i], "list") && has_verb(kinds[i], "watch"), "every kind can be listed and watched");
    if (i > 0) {
      const auto& a = kinds[i - 1];
      const auto& b = kinds[i];
      require(std::tie(a.kind, a.group) <= std::tie(b.kind, b.group), "kinds are sorted by kind, then group");
    }
  }
  const std::string page_json = qm::json_compact(boost::json::value_from(kinds));
  require(qm::json_parse(page_json).has_value(), "the kinds are a valid JSON text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body = qm::fuzz::input_text(data, size);
  for (auto content_type : {aggregated_type, std::string_view("application/json")}) {
    qm::DiscoveredGroups groups;
    if (qm::read_aggregated_discovery(content_type, body, groups)) check_kinds(groups);
  }
  if (auto groups = qm::read_plain_group_list(body)) {
    for (const auto& group : *groups) require(!group.versions.empty(), "a plain group has versions");
  }
  if (auto versions = qm::read_core_versions(body)) require(!versions->empty(), "the core group has versions");
  if (auto resources = qm::read_resource_list(body)) {
    qm::DiscoveredGroups groups;
    groups[""] = qm::DiscoveredGroup{"v1", {qm::DiscoveredVersion{"v1", std::move(*resources)}}};
    check_kinds(groups);
  }
  return 0;
}
