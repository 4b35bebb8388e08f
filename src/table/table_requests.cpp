/*
 * Builds the list and watch requests for one kind and reads a paged list of it into rows,
 * preferably as server-made tables and otherwise from full objects. An answer passes from
 * ask_for_page through ArrivingPage, which parses it chunk by chunk, to table_page_of, which
 * checks it and builds the rows; read_list repeats this page after page and gives the rows to a
 * sink in list order. The column positions found on the first usable page stay in the caller's
 * slot and serve the later ones, so one slot belongs to one kind. Errors of the table path become
 * a TableError, whose kind tells list_kind_rows whether to fall back to full objects.
 */
#include "table/table_requests.hpp"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json.hpp>
#include <chrono>

#include "codec/json.hpp"
#include "codec/json_arena.hpp"
#include "kube/errors.hpp"
#include "rows/kinds.hpp"
#include "rows/object_rows.hpp"
#include "rows/table_rows.hpp"
#include "table/table_page_reader.hpp"

namespace qm::table {

namespace json = boost::json;

namespace {

// A text member, or nothing when it is missing or not a text.
std::optional<std::string_view> text_at(const json::value& value, std::string_view pointer) {
  // The overload taking an error code gives null for a path that does not exist instead of
  // throwing. The view returned points into `value` and must not outlive it.
  boost::system::error_code ec;
  const json::value* found = value.find_pointer(pointer, ec);
  if (!found || !found->is_string()) return std::nullopt;
  return std::string_view(found->get_string());
}

// An empty token counts as none, so both forms end the paging loops. The token is copied because
// it is still needed for the next request after the answer is gone.
std::optional<std::string> continue_token_of(const json::value& answer) {
  auto token = text_at(answer, "/metadata/continue");
  if (!token || token->empty()) return std::nullopt;
  return std::string(*token);
}

bool is_table(const json::value& answer) {
  if (!answer.is_object()) return false;
  const auto* kind = answer.get_object().if_contains("kind");
  return kind && kind->is_string() && kind->get_string() == "Table";
}

}  // namespace

// Turns a plain list request into one for a table. Any Accept header already there is removed
// first, whatever its case, so that exactly one is sent. The included metadata is what
// rows_of_table looks up under each row's "object".
void request_table_response(kube::Request& request) {
  request.query.add("includeObject", "Metadata");
  std::erase_if(request.headers, [](const auto& header) { return boost::algorithm::iequals(header.first, "Accept"); });
  request.headers.emplace_back("Accept", std::string(table_accept));
}

// Asks for plain objects unless request_table_response is applied afterwards. The selectors go
// into the request of every page, since a continue token continues the same query and does not
// replace it.
kube::Request list_request(std::string_view path, const Selectors& selectors,
                           std::optional<std::string_view> continue_token) {
  kube::Request request;
  request.path = std::string(path);
  if (selectors.field) request.query.add("fieldSelector", *selectors.field);
  if (selectors.label) request.query.add("labelSelector", *selectors.label);
  request.query.add("limit", std::to_string(list_page_size));
  if (continue_token) request.query.add("continue", *continue_token);
  return request;
}

// `resource_version` should be the one the list ended with, so that the watch carries on where the
// list stopped. Like list_request, it leaves the choice between table and objects to the caller.
kube::Request watch_request(std::string_view path, const Selectors& selectors, std::string_view resource_version) {
  kube::Request request;
  request.path = std::string(path);
  request.query.add("watch", "true");
  request.query.add("timeoutSeconds", std::to_string(watch_timeout_seconds));
  if (selectors.field) request.query.add("fieldSelector", *selectors.field);
  if (selectors.label) request.query.add("labelSelector", *selectors.label);
  request.query.add("allowWatchBookmarks", "true");
  request.query.add("resourceVersion", resource_version);
  return request;
}

// Only an error that carries the server's status can be told apart; a failure without one ends as
// `other`. Only `other` and `throttled` take the error's text along.
TableError classify_table_error(const AppError& error) {
  if (const auto* cluster = error.cluster_error()) {
    if (const auto* status = cluster->status_details()) {
      if (status->code == 406 || status->code == 415) return TableError::not_supported();
      if (status->code == 410) return TableError::expired();
      // Either sign is enough: a status with another code but the reason TooManyRequests is
      // throttled too.
      if (status->code == 429 || status->reason == "TooManyRequests") {
        return {TableError::Kind::throttled, display_app_error(error)};
      }
    }
  }
  return TableError::other(display_app_error(error));
}

// Finds where each column the kind needs stands in the server's table. With the names Name and Age
// and the definitions Name, Ready, Age, the slot becomes {0, 2}. The slot is set only when every
// name was found, so a failure leaves it empty for a later try.
TableResult<void> fill_column_index(ColumnIndexSlot& slot, std::string_view group, std::string_view kind,
                                    const json::value& column_definitions) {
  // A filled slot is final: the definitions of later pages are not looked at.
  if (slot) return {};
  auto names = server_columns_for_kind(group, kind);
  if (names.empty()) return TableError::not_supported();
  static const json::array no_definitions;
  const json::array& definitions = column_definitions.is_array() ? column_definitions.get_array() : no_definitions;
  std::vector<std::size_t> index;
  index.reserve(names.size());
  for (auto name : names) {
    auto found = std::find_if(definitions.begin(), definitions.end(), [&](const json::value& d) {
      if (!d.is_object()) return false;
      const auto* n = d.get_object().if_contains("name");
      return n && n->is_string() && std::string_view(n->get_string()) == name;
    });
    // One missing column makes the whole table unusable, since a row could not be filled from it.
    // Missing definitions end here too, being read as an empty array.
    if (found == definitions.end()) return TableError::not_supported();
    index.push_back(static_cast<std::size_t>(found - definitions.begin()));
  }
  slot = std::move(index);
  return {};
}

// Gives one row for each element of "rows", even a malformed one, which is built from no cells and
// null metadata. `column_index` must come from fill_column_index for the same kind.
std::vector<TableRow> rows_of_table(const json::object& table, std::string_view group, std::string_view kind,
                                    const std::vector<std::size_t>& column_index) {
  std::vector<TableRow> rows;
  const auto* table_rows = table.if_contains("rows");
  if (!table_rows || !table_rows->is_array()) return rows;
  static const json::array no_cells;
  // Taken once, so that all rows of a page are built against the same moment.
  const auto now = std::chrono::system_clock::now();
  const auto row_kind_of = row_kind(group, kind);
  rows.reserve(table_rows->get_array().size());
  for (const auto& element : table_rows->get_array()) {
    const json::array* cells = &no_cells;
    const json::value* metadata = nullptr;
    if (element.is_object()) {
      const auto* c = element.get_object().if_contains("cells");
      if (c && c->is_array()) cells = &c->get_array();
      boost::system::error_code ec;
      metadata = element.find_pointer("/object/metadata", ec);
    }
    // A named value rather than a temporary: both branches of the conditional below are then
    // lvalues of one type, and the metadata is not copied just to be passed on.
    static const json::value null_value;
    rows.push_back(row_from_table_cells(row_kind_of, column_index, *cells, metadata ? *metadata : null_value, now));
  }
  return rows;
}

// Nothing when the count is missing, is not a number or does not fit exactly: 1.5 sets the error
// code and gives nothing.
std::optional<std::int64_t> remaining_item_count_of(const json::value& answer) {
  boost::system::error_code ec;
  const json::value* count = answer.find_pointer("/metadata/remainingItemCount", ec);
  if (!count || !count->is_number()) return std::nullopt;
  auto value = count->to_number<std::int64_t>(ec);
  return ec ? std::nullopt : std::optional<std::int64_t>(value);
}

namespace {

// One answer of a table list: checked, its column positions found (on the first usable answer), its rows built.
TableResult<TablePage> table_page_of(const json::value& answer, std::string_view group, std::string_view kind,
                                     ColumnIndexSlot& slot) {
  // Has to come first, as get_object below needs an object, which is_table has then confirmed. A
  // server that ignores the Accept header and sends an ordinary list ends here.
  if (!is_table(answer)) return TableError::not_supported();
  const auto& table = answer.get_object();
  const auto* definitions = table.if_contains("columnDefinitions");
  if (auto filled = fill_column_index(slot, group, kind, definitions ? *definitions : json::value()); !filled) {
    return filled.error();
  }
  // The slot can be dereferenced because fill_column_index succeeded. A missing resource version
  // becomes an empty text, not an error.
  return TablePage{rows_of_table(table, group, kind, *slot),
                   std::string(text_at(answer, "/metadata/resourceVersion").value_or("")), continue_token_of(answer),
                   remaining_item_count_of(answer)};
}

// The request of one page, sent; its answer to be read as it arrives.
boost::asio::awaitable<Result<kube::BodyStream>> ask_for_page(const kube::Client& client, std::string_view path,
                                                              const Selectors& selectors,
                                                              std::optional<std::string_view> continue_token) {
  // Runs only once the coroutine is awaited, so the texts behind `path` and `continue_token` must
  // live until then.
  auto request = list_request(path, selectors, continue_token);
  request_table_response(request);
  co_return co_await client.body(std::move(request));
}

// What is kept of a page's answer takes about a kilobyte a row; the arena is sized for a text this long.
constexpr std::size_t kept_page_size = 128 * 1024;

// The answer of one page as it arrives.
class ArrivingPage {
 public:
  ArrivingPage(kube::BodyStream body, JsonArena& arena)
      : body_(std::move(body)), reader_(arena.for_text(kept_page_size)) {}

  // Reads on until the answer names the page after it, or to its end; that page's continue token when it named it
  // first.
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<std::optional<std::string>>>> read_head() {
    // The outer optional says whether the answer has named anything yet, the inner one whether
    // there is a next page. An answer that ends without naming it gives an empty outer optional,
    // and read_rest then decides what the answer is worth.
    while (!ended_ && !reader_.early_continue()) {
      if (auto read = co_await read_more(); !read) co_return read.error();
    }
    co_return reader_.early_continue();
  }

  // Reads the rest of the answer: the page.
  [[nodiscard]] boost::asio::awaitable<TableResult<TablePage>> read_rest(std::string_view group, std::string_view kind,
                                                                         ColumnIndexSlot& slot) {
    // Goes on from where read_head stopped, or from the start when that was not called. The body
    // must be read to its end, since only finish can tell that the text was cut short.
    while (!ended_) {
      if (auto read = co_await read_more(); !read) co_return classify_table_error(read.error());
    }
    auto answer = reader_.finish();
    if (!answer) co_return classify_table_error(answer.error());
    co_return table_page_of(*answer, group, kind, slot);
  }

 private:
  [[nodiscard]] boost::asio::awaitable<Result<void>> read_more() {
    auto chunk = co_await body_.next_chunk();
    if (!chunk) co_return chunk.error();
    // A result without a chunk is the regular end of the body, not a failure.
    if (!*chunk) {
      ended_ = true;
      co_return Result<void>();
    }
    co_return reader_.write(**chunk);
  }

  kube::BodyStream body_;
  TablePageReader reader_;
  bool ended_ = false;
};

}  // namespace

// Reads a single page and asks for no other, so that the caller can look at its remaining count
// before going on with list_table_pages_from. `client` and `slot` are held by reference and must
// outlive the wait.
boost::asio::awaitable<TableResult<TablePage>> first_table_page(const kube::Client& client, std::string path,
                                                                std::string group, std::string kind,
                                                                Selectors selectors, ColumnIndexSlot& slot) {
  // Declared before the page so that it is destroyed after it: the reader's values take their
  // memory from here.
  JsonArena arena;
  auto answer = co_await ask_for_page(client, path, selectors, std::nullopt);
  if (!answer) co_return classify_table_error(answer.error());
  ArrivingPage page(std::move(*answer), arena);
  co_return co_await page.read_rest(group, kind, slot);
}

namespace {

// The page after the one being read, asked for as soon as that one's answer named it.
struct AskedPage {
  // Compared with the token the finished page really has; the answer is used only when the two
  // agree. Empty for the first page.
  std::optional<std::string> continue_token;  // the one it was asked with
  Result<kube::BodyStream> answer;
};

// The pages of a list from `page` on (read, its rows not yet handed over), or from the first page when there is
// none (`asked` then holds its answer). A server takes its time for each page before it answers (converting it to a
// table), while the answer itself then arrives quickly. So the next page is asked for as soon as it is known, the
// server working on it meanwhile: while this page's rows travel on, and, since an answer names the page after it
// in its first bytes, while the rest of the answer arrives and is read.
boost::asio::awaitable<TableResult<PagedList>> read_list(const kube::Client& client, std::string path,
                                                         std::string group, std::string kind, Selectors selectors,
                                                         ColumnIndexSlot& slot, std::optional<TablePage> page,
                                                         std::optional<AskedPage> asked, PageSink sink) {
  using namespace boost::asio::experimental::awaitable_operators;
  // One arena serves all pages in turn. That works because the reader and its parsed value are
  // gone at the end of each turn, before the next page takes its memory.
  JsonArena arena;
  // Each turn hands over the page read before, takes the answer of the next and reads it. For
  // pages A, B and C from the start: turn 1 reads A and asks for B, turn 2 hands over A and reads
  // B while asking for C, turn 3 hands over B and reads C, and turn 4 hands over C and returns.
  for (;;) {
    std::optional<Result<kube::BodyStream>> answer;
    if (!page) {
      // Without a page `asked` must be set; list_table_pages sees to that.
      answer.emplace(std::move(asked->answer));
    } else if (!page->continue_token) {
      // A sink that returns false ends the list without an error: the default PagedList lacks the
      // leading `true` of a completed one.
      if (!co_await sink(std::move(page->rows))) co_return PagedList{};
      co_return PagedList{true, std::move(page->resource_version)};
    } else if (asked && asked->continue_token == page->continue_token) {
      // (A later duplicate in an answer can make its continue token another than the one it named first.)
      if (!co_await sink(std::move(page->rows))) co_return PagedList{};
      answer.emplace(std::move(asked->answer));
    } else {
      // Reached when nothing usable was asked ahead, as on the first turn of
      // list_table_pages_from. Both run at once and both are waited for; a false from the sink
      // does not cancel the request. Moving the rows out leaves the page's token in place, which
      // the request reads.
      auto [opened, handed_over] =
          co_await (ask_for_page(client, path, selectors, page->continue_token) && sink(std::move(page->rows)));
      if (!handed_over) co_return PagedList{};
      answer.emplace(std::move(opened));
    }
    // Drops an answer that was used or did not match, so that the next turn cannot take it for its
    // own.
    asked.reset();
    // An error of a page asked for ahead surfaces only here, after the rows of the page before it
    // were handed over.
    if (!*answer) co_return classify_table_error(answer->error());

    ArrivingPage arriving(std::move(**answer), arena);
    auto head = co_await arriving.read_head();
    if (!head) co_return classify_table_error(head.error());
    std::optional<TableResult<TablePage>> next;
    if (*head && **head) {
      // The request reads the token inside `head`, so it may be moved into `asked` only after both
      // have finished.
      auto [read, opened] =
          co_await (arriving.read_rest(group, kind, slot) && ask_for_page(client, path, selectors, **head));
      next.emplace(std::move(read));
      asked.emplace(AskedPage{std::move(**head), std::move(opened)});
    } else {
      auto read = co_await arriving.read_rest(group, kind, slot);
      next.emplace(std::move(read));
    }
    // The failure of this page counts before that of the one asked for meanwhile. Rows already
    // given to the sink stay there; the caller has to deal with a partial list.
    if (!*next) co_return next->error();
    page.emplace(std::move(**next));
  }
}

}  // namespace

// `first` must still hold its rows, as they are the first thing the sink gets. Passing the slot
// that first_table_page filled keeps the column positions of that page.
boost::asio::awaitable<TableResult<PagedList>> list_table_pages_from(const kube::Client& client, std::string path,
                                                                     std::string group, std::string kind,
                                                                     Selectors selectors, ColumnIndexSlot& slot,
                                                                     TablePage first, PageSink sink) {
  co_return co_await read_list(client, std::move(path), std::move(group), std::move(kind), std::move(selectors), slot,
                               std::move(first), std::nullopt, std::move(sink));
}

boost::asio::awaitable<TableResult<PagedList>> list_table_pages(const kube::Client& client, std::string path,
                                                                std::string group, std::string kind,
                                                                Selectors selectors, ColumnIndexSlot& slot,
                                                                PageSink sink) {
  // (Awaited apart from the braces it goes into: the compiler mishandles a co_await inside a braced initializer.)
  auto answer = co_await ask_for_page(client, path, selectors, std::nullopt);
  // A failed request is not checked here: read_list reports it on its first turn.
  AskedPage first{std::nullopt, std::move(answer)};
  co_return co_await read_list(client, std::move(path), std::move(group), std::move(kind), std::move(selectors), slot,
                               std::nullopt, std::move(first), std::move(sink));
}

boost::asio::awaitable<TableResult<TableList>> list_table_rows(const kube::Client& client, std::string path,
                                                               std::string group, std::string kind, Selectors selectors,
                                                               ColumnIndexSlot& slot, RowFilter keep) {
  TableList list;
  auto gather = [&list, &keep](std::vector<TableRow> rows) -> boost::asio::awaitable<bool> {
    // Filtered page by page, so that unwanted rows do not pile up over a long list. An empty
    // filter keeps all rows.
    if (keep) std::erase_if(rows, [&](const TableRow& row) { return !keep(row); });
    list.rows.insert(list.rows.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    co_return true;
  };
  auto listed = co_await list_table_pages(client, std::move(path), std::move(group), std::move(kind),
                                          std::move(selectors), slot, gather);
  // The gathering sink never refuses, so a result without an error is a complete list. On an error
  // the rows gathered so far are dropped.
  if (!listed) co_return listed.error();
  list.resource_version = std::move(listed->resource_version);
  co_return list;
}

namespace {

// Every page of full objects, each object through the kind's object rules.
boost::asio::awaitable<boost::system::result<std::vector<TableRow>, std::string>> list_object_rows(
    const kube::Client& client, const std::string& path, const std::string& group, const std::string& kind,
    const RowFilter& keep) {
  std::vector<TableRow> rows;
  JsonArena arena;
  std::optional<std::string> continue_token;
  do {
    // No table is asked for and no selector is sent: whole objects come back, and `keep` alone
    // does the choosing.
    auto request = list_request(path, Selectors{}, continue_token);
    auto body = co_await client.request(std::move(request));
    if (!body) co_return display_app_error(body.error());
    auto answer = kube::answer_json(*body, {.storage = arena.for_text(body->size())});
    if (!answer) co_return display_app_error(answer.error());
    // An answer without an "items" array adds no rows and is not an error.
    if (answer->is_object()) {
      const auto* items = answer->get_object().if_contains("items");
      if (items && items->is_array()) {
        for (const auto& item : items->get_array()) {
          TableRow row = row_from_object(group, kind, item);
          if (!keep || keep(row)) rows.push_back(std::move(row));
        }
      }
    }
    // Copied out of the answer before the next turn parses another one into the same arena.
    continue_token = continue_token_of(*answer);
  } while (continue_token);
  co_return rows;
}

}  // namespace

boost::asio::awaitable<boost::system::result<std::vector<TableRow>, std::string>> list_kind_rows(
    kube::Client client, std::string path, std::string group, std::string kind, RowFilter keep) {
  if (!server_columns_for_kind(group, kind).empty()) {
    ColumnIndexSlot slot;
    Selectors none;
    // The texts are copied, not moved, because the object list below may still need them.
    auto listed = co_await list_table_rows(client, path, group, kind, none, slot, keep);
    if (listed) co_return std::move(listed->rows);
    switch (listed.error().kind) {
      case TableError::Kind::other:
      case TableError::Kind::throttled: co_return listed.error().message;
      case TableError::Kind::expired: co_return std::string("list expired");
      // The object list starts again from its first page. No row can appear twice, since
      // list_table_rows gives rows only when it succeeds.
      case TableError::Kind::not_supported: break;
    }
  }
  co_return co_await list_object_rows(client, path, group, kind, keep);
}

}  // namespace qm::table
