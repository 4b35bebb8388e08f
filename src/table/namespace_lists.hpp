#pragma once
// The full list of a live table. A large table of every namespace is read as lists of one namespace each, several
// at once: a server converts the pages of one list one after another, so a single list of every namespace waits on
// one conversion at a time, where lists of several namespaces are converted side by side.
//
// Resource versions are opaque, so the lists are made consistent by their order alone: the first page of the list
// of every namespace comes first, every list of one namespace starts after it, and the watch that follows starts
// from that first page's version. The watch replays every change made since, in order, so each namespace listed
// later comes up to date, and a namespace created meanwhile arrives through it.
#include <boost/asio/awaitable.hpp>
#include <boost/json/fwd.hpp>
#include <optional>
#include <string>
#include <vector>

#include "table/table_loop.hpp"
#include "table/table_requests.hpp"

namespace qm::table {

// Lists of one namespace under way at most at once; each 429 (or TooManyRequests) halves it for the rest of the
// list, and at one list a 429 fails the list as any other refusal does.
inline constexpr int namespace_lists_at_once = 4;

// One page of the list of namespaces: the collection path of the table's kind in each namespace it names.
struct NamespacePage {
  std::vector<std::string> paths;
  std::optional<std::string> continue_token;
};

// None when an item has no name or a name cannot be a path segment: the table is then read as one list.
std::optional<NamespacePage> read_namespace_page(const boost::json::value& answer, const NamespacePath& path_of);

// Every row of the table, handed to `sink` page by page; the version to watch from once complete. It is read as
// one list unless `in.namespace_path` is set and the first page says more than `in.namespace_lists_above` rows
// remain; it is read as one list too when the namespaces cannot be listed (a 403, or a 429 on their list) or a
// namespace's name cannot be a path segment.
[[nodiscard]] boost::asio::awaitable<TableResult<PagedList>> list_table(const LoopInputs& in, ColumnIndexSlot& slot,
                                                                        PageSink sink);

}  // namespace qm::table
