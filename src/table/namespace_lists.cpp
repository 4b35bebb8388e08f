#include "table/namespace_lists.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json.hpp>
#include <deque>

#include "codec/json_arena.hpp"
#include "kube/errors.hpp"

namespace qm::table {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view namespaces_path = "/api/v1/namespaces";

// Refusals of the namespace list that leave the table to be read as one list: the user may not list namespaces,
// or the server asks for fewer requests.
bool lists_as_one(const AppError& error) {
  const auto* status = error.status_details();
  if (!status) return false;
  return status->code == 403 || status->code == 429 || status->reason == "TooManyRequests";
}

// The collection path of every namespace, paged as every list is. None when the table is to be read as one list.
net::awaitable<TableResult<std::optional<std::deque<std::string>>>> namespace_list_paths(const LoopInputs& in) {
  std::deque<std::string> paths;
  JsonArena arena;
  std::optional<std::string> token;
  do {
    auto body = co_await in.client.request(list_request(namespaces_path, Selectors{}, token));
    if (!body && lists_as_one(body.error())) co_return std::nullopt;
    if (!body) co_return classify_table_error(body.error());
    auto answer = kube::answer_json(*body, {.storage = arena.for_text(body->size())});
    if (!answer) co_return classify_table_error(answer.error());
    auto page = read_namespace_page(*answer, in.namespace_path);
    if (!page) co_return std::nullopt;
    paths.insert(paths.end(), std::make_move_iterator(page->paths.begin()), std::make_move_iterator(page->paths.end()));
    token = std::move(page->continue_token);
  } while (token);
  co_return paths;
}

// The lists of single namespaces still to make, and how they fare.
struct NamespaceLists {
  std::deque<std::string> waiting;  // collection paths
  int at_once = namespace_lists_at_once;
  int running = 0;
  std::optional<TableError> failure;  // the first, which ends every list
  bool stopped = false;               // the sink wants no more rows
  bool ended() const { return failure || stopped; }
};

// One of the lists' takers: lists one namespace after another while there are namespaces waiting and no more than
// `at_once` lists run, every page's rows to `sink`. A throttled list halves `at_once` and waits again for a taker.
net::awaitable<void> take_lists(const LoopInputs& in, ColumnIndexSlot& slot, NamespaceLists& lists, PageSink& sink) {
  PageSink guarded = [&lists, &sink](std::vector<TableRow> rows) -> net::awaitable<bool> {
    if (lists.ended()) co_return false;
    co_return co_await sink(std::move(rows));
  };
  while (!lists.ended() && !lists.waiting.empty() && lists.running < lists.at_once) {
    std::string path = std::move(lists.waiting.front());
    lists.waiting.pop_front();
    ++lists.running;
    auto listed = co_await list_table_pages(in.client, path, in.group, in.kind, in.selectors, slot, guarded);
    --lists.running;
    if (!listed && listed.error().kind == TableError::Kind::throttled && lists.at_once > 1) {
      lists.at_once /= 2;
      lists.waiting.push_front(std::move(path));
    } else if (!listed) {
      if (!lists.failure) lists.failure = std::move(listed.error());
    } else if (!listed->complete) {
      lists.stopped = true;
    }
  }
}

}  // namespace

std::optional<NamespacePage> read_namespace_page(const json::value& answer, const NamespacePath& path_of) {
  NamespacePage page;
  boost::system::error_code ec;
  if (const auto* items = answer.find_pointer("/items", ec); items && items->is_array()) {
    for (const auto& item : items->get_array()) {
      const auto* name = item.find_pointer("/metadata/name", ec);
      if (!name || !name->is_string()) return std::nullopt;
      auto path = path_of(name->get_string());
      if (!path) return std::nullopt;
      page.paths.push_back(std::move(*path));
    }
  }
  const auto* token = answer.find_pointer("/metadata/continue", ec);
  if (token && token->is_string() && !token->get_string().empty())
    page.continue_token = std::string(token->get_string());
  return page;
}

net::awaitable<TableResult<PagedList>> list_table(const LoopInputs& in, ColumnIndexSlot& slot, PageSink sink) {
  using namespace net::experimental::awaitable_operators;
  auto first = co_await first_table_page(in.client, in.path, in.group, in.kind, in.selectors, slot);
  if (!first) co_return first.error();
  const bool large = first->continue_token && first->remaining_item_count.value_or(0) > in.namespace_lists_above;
  if (!large || !in.namespace_path) {
    co_return co_await list_table_pages_from(in.client, in.path, in.group, in.kind, in.selectors, slot,
                                             std::move(*first), std::move(sink));
  }

  // The first page's rows stay, and travel on while the namespaces are listed: the watch from its version replays
  // what changed them since.
  auto [listed, handed_over] = co_await (namespace_list_paths(in) && sink(std::move(first->rows)));
  if (!handed_over) co_return PagedList{};
  if (!listed) co_return listed.error();
  first->rows.clear();
  // A large table in no namespace at all cannot be; one list then reads whatever is there.
  if (!*listed || (*listed)->empty()) {
    co_return co_await list_table_pages_from(in.client, in.path, in.group, in.kind, in.selectors, slot,
                                             std::move(*first), std::move(sink));
  }
  std::string resource_version = std::move(first->resource_version);
  NamespaceLists lists;
  lists.waiting = std::move(**listed);
  static_assert(namespace_lists_at_once == 4, "one taker per list at once");
  co_await (take_lists(in, slot, lists, sink) && take_lists(in, slot, lists, sink) &&
            take_lists(in, slot, lists, sink) && take_lists(in, slot, lists, sink));
  if (lists.failure) co_return std::move(*lists.failure);
  if (lists.stopped) co_return PagedList{};
  co_return PagedList{true, std::move(resource_version)};
}

}  // namespace qm::table
