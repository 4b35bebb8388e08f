#pragma once
// Lists and watches of one resource kind as server-side tables: the requests, the paging, the checks that an
// answer is a usable table, where the kind's server columns sit in it, and the three outcomes of a failure.
#include <boost/asio/awaitable.hpp>
#include <boost/system/result.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/app_error.hpp"
#include "kube/client.hpp"
#include "kube/request.hpp"
#include "rows/table_row.hpp"

namespace qm::table {

// The outcome of a failed table request.
struct TableError {
  enum class Kind {
    not_supported,  // 406 or 415, an answer that is not a usable Table, or a kind without server columns
    expired,        // 410: the resource version or the continue token is too old
    throttled,      // 429 or TooManyRequests: the server asks for fewer requests; `message` is what the user is shown
    other,          // anything else; `message` is what the user is shown
  };
  Kind kind = Kind::other;
  std::string message;

  static TableError not_supported() { return {Kind::not_supported, {}}; }
  static TableError expired() { return {Kind::expired, {}}; }
  static TableError other(std::string message) { return {Kind::other, std::move(message)}; }
  bool operator==(const TableError&) const = default;
};

template <class T>
using TableResult = boost::system::result<T, TableError>;

// Where each server column of the kind stands in the answer's column definitions. Empty until the first usable
// Table answer fills it; then kept for every later page, list and watch of the same caller.
using ColumnIndexSlot = std::optional<std::vector<std::size_t>>;

// Optional texts; the callers pass no selector rather than an empty one.
struct Selectors {
  std::optional<std::string> label;
  std::optional<std::string> field;
};

inline constexpr std::string_view table_accept = "application/json;as=Table;v=v1;g=meta.k8s.io, application/json";
inline constexpr int list_page_size = 500;
inline constexpr int watch_timeout_seconds = 290;

// The request in Table form: one more query pair includeObject=Metadata and the Table Accept header.
void request_table_response(kube::Request& request);

// A list page: fieldSelector, labelSelector (each when given), limit=500, continue (from the second page).
kube::Request list_request(std::string_view path, const Selectors& selectors,
                           std::optional<std::string_view> continue_token);

// A watch from `resource_version` with bookmarks: watch, timeoutSeconds=290, fieldSelector, labelSelector,
// allowWatchBookmarks, resourceVersion (sent even when empty).
kube::Request watch_request(std::string_view path, const Selectors& selectors, std::string_view resource_version);

// 406 and 415 answers are NotSupported, 410 answers Expired, 429 and TooManyRequests answers Throttled with the
// error's text, everything else Other with the error's text.
TableError classify_table_error(const AppError& error);

// Fills `slot` from an answer's column definitions when it is empty. NotSupported when the kind has no server
// columns or one of them is missing (the slot then stays empty).
TableResult<void> fill_column_index(ColumnIndexSlot& slot, std::string_view group, std::string_view kind,
                                    const boost::json::value& column_definitions);

// The rows of one Table answer (a list page or a watch event's object).
std::vector<TableRow> rows_of_table(const boost::json::object& table, std::string_view group, std::string_view kind,
                                    const std::vector<std::size_t>& column_index);

// Which rows a listing keeps as its pages arrive; an empty filter keeps every row.
using RowFilter = std::function<bool(const TableRow&)>;

struct TableList {
  std::vector<TableRow> rows;
  std::string resource_version;  // of the last page
};

// Takes the rows of one page as soon as the page is in; false stops the list (nobody wants the rest).
using PageSink = std::function<boost::asio::awaitable<bool>(std::vector<TableRow>)>;

// How a paged list ended without a TableError.
struct PagedList {
  bool complete = false;         // false: the sink stopped it
  std::string resource_version;  // of the last page, when complete
};

// One page of a table list.
struct TablePage {
  std::vector<TableRow> rows;
  std::string resource_version;
  std::optional<std::string> continue_token;
  std::optional<std::int64_t> remaining_item_count;  // the rows after this page, when the server says
};

// A list answer's count of the items after it, when it gives one as a whole number.
std::optional<std::int64_t> remaining_item_count_of(const boost::json::value& answer);

// The first page of the kind as a Table answer.
[[nodiscard]] boost::asio::awaitable<TableResult<TablePage>> first_table_page(const kube::Client& client,
                                                                              std::string path, std::string group,
                                                                              std::string kind, Selectors selectors,
                                                                              ColumnIndexSlot& slot);

// A list from its first page on: `first`'s rows handed to `sink`, then every later page's as it arrives.
[[nodiscard]] boost::asio::awaitable<TableResult<PagedList>> list_table_pages_from(
    const kube::Client& client, std::string path, std::string group, std::string kind, Selectors selectors,
    ColumnIndexSlot& slot, TablePage first, PageSink sink);

// Every page of the kind as Table answers, each page's rows handed to `sink` as it arrives (an empty page too).
// A failure on any page ends the list; the pages before it were handed over already.
[[nodiscard]] boost::asio::awaitable<TableResult<PagedList>> list_table_pages(const kube::Client& client,
                                                                              std::string path, std::string group,
                                                                              std::string kind, Selectors selectors,
                                                                              ColumnIndexSlot& slot, PageSink sink);

// Every page of the kind as Table answers, the rows `keep` takes (all when it is empty); a failure on any page drops
// what earlier pages gave.
[[nodiscard]] boost::asio::awaitable<TableResult<TableList>> list_table_rows(const kube::Client& client,
                                                                             std::string path, std::string group,
                                                                             std::string kind, Selectors selectors,
                                                                             ColumnIndexSlot& slot,
                                                                             RowFilter keep = {});

// The rows of one kind across the collection: as tables when the kind has server columns and the server makes
// them, else from full objects. Only the rows `keep` takes are held (all when it is empty), page by page, so that a
// listing that wants a few rows of a large cluster never holds the others. The error is the text the user sees.
[[nodiscard]] boost::asio::awaitable<boost::system::result<std::vector<TableRow>, std::string>> list_kind_rows(
    kube::Client client, std::string path, std::string group, std::string kind, RowFilter keep = {});

}  // namespace qm::table
