// A page of the namespace list, as a large table of every namespace reads it to list each namespace apart, and the
// remaining row count of a table page that decides it. Every path built from a name must address the pods of exactly
// that one namespace: a name that could point the request elsewhere leaves the page unread.
#include <boost/json.hpp>

#include "codec/json.hpp"
#include "fuzz_check.hpp"
#include "kube/request.hpp"
#include "table/namespace_lists.hpp"

namespace json = boost::json;
using qm::fuzz::require;

namespace {

constexpr std::string_view prefix = "/api/v1/namespaces/";
constexpr std::string_view suffix = "/pods";

qm::Result<std::string> pods_in(std::string_view name) {
  if (auto segment = qm::kube::checked_segment(name); !segment) return segment.error();
  return qm::kube::resource_path("", "v1", "pods", name);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto answer = qm::json_parse(qm::fuzz::input_text(data, size));
  if (!answer) return 0;
  (void)qm::table::remaining_item_count_of(*answer);
  auto page = qm::table::read_namespace_page(*answer, pods_in);
  if (!page) return 0;
  for (const auto& path : page->paths) {
    require(path.starts_with(prefix) && path.ends_with(suffix), "a path is one namespace's pods");
    const std::string_view name =
        std::string_view(path).substr(prefix.size(), path.size() - prefix.size() - suffix.size());
    require(!name.empty() && name.find('/') == std::string_view::npos, "one namespace, named");
  }
  if (page->continue_token) require(!page->continue_token->empty(), "a continue token is never empty");
  return 0;
}
