#include "table/table_loop.hpp"

#include <algorithm>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/json.hpp>
#include <random>

#include "codec/json.hpp"
#include "codec/json_arena.hpp"
#include "codec/json_read.hpp"
#include "kube/errors.hpp"
#include "kube/text.hpp"
#include "rows/kinds.hpp"
#include "rows/object_rows.hpp"
#include "table/namespace_lists.hpp"

namespace qm::table {

namespace net = boost::asio;
namespace json = boost::json;
using namespace std::chrono_literals;

namespace {

[[nodiscard]] net::awaitable<bool> send(UpdateChannel& out, TableUpdate update) {
  const boost::system::error_code no_error;
  auto [ec] = co_await out.async_send(no_error, std::move(update), net::as_tuple(net::use_awaitable));
  co_return !ec;
}

// Hands a list over page by page: ListStart before the first page's rows, then every row in order as its page
// comes; the caller sends ListDone once the list is complete. Nothing else is sent in between. (Updates are built
// into locals before they are awaited: the compiler mishandles braced temporaries inside a co_await expression.)
class ListDelivery {
 public:
  explicit ListDelivery(UpdateChannel& out) : out_(out) {}

  [[nodiscard]] net::awaitable<bool> page(std::vector<TableRow> rows) {
    if (!started_) {
      started_ = true;
      TableUpdate start = ListStart{};
      if (!co_await send(out_, std::move(start))) co_return false;
    }
    for (auto& row : rows) {
      TableUpdate upsert = Upsert{std::move(row)};
      if (!co_await send(out_, std::move(upsert))) co_return false;
    }
    co_return true;
  }
  PageSink sink() {
    return [this](std::vector<TableRow> rows) { return page(std::move(rows)); };
  }
  // Completes the list: ListStart too when no page came (an empty list).
  [[nodiscard]] net::awaitable<bool> done() {
    if (!co_await page({})) co_return false;
    TableUpdate finished = ListDone{};
    co_return co_await send(out_, std::move(finished));
  }

 private:
  UpdateChannel& out_;
  bool started_ = false;
};

// Sleeps on the loop's clock; false when the wait was cancelled (the stream is ending).
[[nodiscard]] net::awaitable<bool> pause(rt::Clock& clock, rt::Clock::duration delay) {
  auto ec = co_await clock.sleep_for(delay);
  co_return !ec;
}

std::string_view resource_version_of(const json::value& value) {
  return json_string_at(value, {"metadata", "resourceVersion"});
}

bool is_table(const json::value& value) { return json_string_at(value, {"kind"}) == "Table"; }

bool is_code_410(const json::value& status) { return json_exact_int(json_value_at(status, {"code"})) == 410; }

enum class LineRead { event, skip, broken };

// One line of a watch body: its type and object.
struct WatchEvent {
  LineRead read = LineRead::skip;
  json::value root;
  std::string_view type() const { return json_string_at(root, {"type"}); }
  const json::value& object() const {
    static const json::value none;
    const auto* object = json_value_at(root, {"object"});
    return object ? *object : none;
  }
};

// Parses the line into `arena`'s memory: an event of the table path holds a few hundred small values (its
// object's metadata), and taking each from the heap was a large part of the cost of an event.
WatchEvent read_event(std::string& line, JsonArena& arena) {
  if (!line.empty() && line.back() == '\r') line.pop_back();
  // Bytes that are not UTF-8 end the watch as a broken read would.
  if (!kube::valid_utf8(line)) return {LineRead::broken, {}};
  auto parsed = json_parse(line, {.storage = arena.for_text(line.size())});
  if (!parsed) return {LineRead::skip, {}};
  return {LineRead::event, std::move(*parsed)};  // moved, so it stays in the arena
}

bool is_change_type(std::string_view type) {
  return type == "ADDED" || type == "MODIFIED" || type == "DELETED" || type == "BOOKMARK";
}

// How a watch of the table path ended without a TableError.
enum class WatchEnd { normal, receiver_gone };

// What a watch got to: whether the server accepted it, and whether any event came.
struct WatchProgress {
  bool opened = false;
  bool received = false;
};

// The watch of the table path from `resource_version`, which watch events advance.
[[nodiscard]] net::awaitable<TableResult<WatchEnd>> table_watch(const LoopInputs& in,
                                                                const std::vector<std::size_t>& column_index,
                                                                std::string& resource_version, UpdateChannel& out,
                                                                WatchProgress& progress) {
  auto request = watch_request(in.path, in.selectors, resource_version);
  request_table_response(request);
  auto body = co_await in.client.stream(std::move(request));
  if (!body) co_return classify_table_error(body.error());
  progress.opened = true;
  JsonArena arena;
  for (;;) {
    auto line = co_await body->next_line();
    if (!line || !*line) co_return WatchEnd::normal;  // the end of the body, or a broken read
    auto event = read_event(**line, arena);
    if (event.read == LineRead::broken) co_return WatchEnd::normal;
    if (event.read == LineRead::skip) continue;
    if (event.type() == "ERROR") {
      if (is_code_410(event.object())) co_return TableError::expired();
      const auto* message = json_value_at(event.object(), {"message"});
      co_return TableError::other(message && message->is_string() ? std::string(message->get_string())
                                                                  : std::string("watch failed"));
    }
    progress.received = true;
    // A server that stops sending tables mid-way cannot be read with the columns found earlier.
    if (is_change_type(event.type()) && !is_table(event.object())) co_return TableError::not_supported();
    const auto* rows = json_value_at(event.object(), {"rows"});
    std::string_view version;
    if (rows && rows->is_array()) {
      for (const auto& row : rows->get_array()) {
        boost::system::error_code ec;
        const auto* row_version = row.find_pointer("/object/metadata/resourceVersion", ec);
        if (row_version && row_version->is_string() && !row_version->get_string().empty()) {
          version = row_version->get_string();
          break;
        }
      }
    }
    if (version.empty()) version = resource_version_of(event.object());
    if (!version.empty()) resource_version = std::string(version);

    if (event.type() != "ADDED" && event.type() != "MODIFIED" && event.type() != "DELETED") continue;
    for (auto& row : rows_of_table(event.object().get_object(), in.group, in.kind, column_index)) {
      TableUpdate update =
          event.type() == "DELETED" ? TableUpdate(Delete{std::move(row.uid)}) : TableUpdate(Upsert{std::move(row)});
      if (!co_await send(out, std::move(update))) co_return WatchEnd::receiver_gone;
    }
  }
}

rt::Clock::duration doubled(rt::Clock::duration backoff) {
  return std::min<rt::Clock::duration>(backoff * 2, table_backoff_max);
}

// Keeps a server that answers 410 to every list, or to every watch right after a good list, from being hammered
// with full lists: an Expired lists again at once, unless an Expired came already since the last delivered list,
// or the first watches after the last two delivered lists both expired before any event came. Then it waits the
// back-off.
class ExpiryGuard {
 public:
  void list_delivered() {
    expired_since_list_ = false;
    first_watch_ = true;
  }
  // The end of a watch; only the first one after a delivered list counts.
  void watch_ended(bool expired_at_once) {
    if (!first_watch_) return;
    first_watch_ = false;
    expired_rounds_ = expired_at_once ? expired_rounds_ + 1 : 0;
  }
  // An Expired: whether the next list waits the back-off.
  bool must_wait() {
    const bool wait = expired_since_list_ || expired_rounds_ >= 2;
    expired_since_list_ = true;
    return wait;
  }

 private:
  bool expired_since_list_ = false;
  bool first_watch_ = false;
  int expired_rounds_ = 0;  // delivered lists in a row whose first watch expired before any event came
};

}  // namespace

net::awaitable<void> run_table_loop(LoopInputs in, rt::Clock& clock, UpdateChannel& out) {
  if (server_columns_for_kind(in.group, in.kind).empty()) {
    co_await run_object_watcher(std::move(in), clock, out);
    co_return;
  }
  ColumnIndexSlot slot;
  rt::Clock::duration backoff = table_backoff_start;
  std::string resource_version;
  ExpiryGuard expiry;

  for (;;) {
    TableError failure;
    ListDelivery delivery(out);
    auto listed = co_await list_table(in, slot, delivery.sink());
    if (listed) {
      if (!listed->complete || !co_await delivery.done()) co_return;
      resource_version = std::move(listed->resource_version);
      expiry.list_delivered();
      bool first_watch = true;
      for (;;) {
        const auto started = clock.now();
        WatchProgress progress;
        auto watched = co_await table_watch(in, *slot, resource_version, out, progress);
        const bool expired_at_once =
            first_watch && !progress.received && !watched && watched.error().kind == TableError::Kind::expired;
        // The back-off starts over once a delivered list is followed by a watch that works: one the server
        // accepts and does not at once declare expired. A server that lists but refuses to watch must not be
        // relisted every second.
        if (first_watch && progress.opened && !expired_at_once) backoff = table_backoff_start;
        expiry.watch_ended(expired_at_once);
        first_watch = false;
        if (!watched) {
          failure = std::move(watched.error());
          break;
        }
        if (*watched == WatchEnd::receiver_gone || !out.is_open()) co_return;
        if (clock.now() - started < short_watch && !co_await pause(clock, short_watch)) co_return;
      }
    } else {
      failure = std::move(listed.error());
    }

    if (failure.kind == TableError::Kind::expired) {
      if (expiry.must_wait()) {
        if (!co_await pause(clock, backoff)) co_return;
        backoff = doubled(backoff);
      }
      continue;
    }
    if (failure.kind == TableError::Kind::not_supported && !slot) {
      co_await run_object_watcher(std::move(in), clock, out);
      co_return;
    }
    if (failure.kind == TableError::Kind::other || failure.kind == TableError::Kind::throttled) {
      TableUpdate failed = Failed{std::move(failure.message)};
      if (!co_await send(out, std::move(failed))) co_return;
    }
    if (!co_await pause(clock, backoff)) co_return;
    backoff = doubled(backoff);
  }
}

// ---- The object path ----

std::string deleted_object_key(const json::value& object) {
  auto uid = json_string_at(object, {"metadata", "uid"});
  if (!uid.empty()) return std::string(uid);
  return std::string(json_string_at(object, {"metadata", "namespace"})) + "/" +
         std::string(json_string_at(object, {"metadata", "name"}));
}

WatcherBackoff::duration WatcherBackoff::next(time_point now, double jitter) {
  constexpr duration start = 800ms;
  constexpr duration max = 30s;
  if (last_error_ && now - *last_error_ >= 120s) base_ = start;
  last_error_ = now;
  auto wait = std::min<duration>(base_ + std::chrono::duration_cast<duration>(base_ * (jitter / 2)), max);
  base_ = std::min<duration>(base_ * 2, max);
  return wait;
}

namespace {

// Every page of full objects, each read with the newest state (no resource version), each page's rows handed
// to `sink` as the page arrives.
[[nodiscard]] net::awaitable<Result<PagedList>> list_objects(const LoopInputs& in, PageSink sink) {
  JsonArena arena;
  std::optional<std::string> continue_token;
  for (;;) {
    auto body = co_await in.client.request(list_request(in.path, in.selectors, continue_token));
    if (!body) co_return body.error();
    auto answer = kube::answer_json(*body, {.storage = arena.for_text(body->size())});
    if (!answer) co_return answer.error();
    std::vector<TableRow> rows;
    if (const json::array* items = json_array_at(*answer, {"items"})) {
      rows.reserve(items->size());
      for (const auto& item : *items) rows.push_back(row_from_object(in.group, in.kind, item));
    }
    std::string resource_version(resource_version_of(*answer));
    auto token = json_string_at(*answer, {"metadata", "continue"});
    continue_token = token.empty() ? std::nullopt : std::optional<std::string>(token);
    if (!co_await sink(std::move(rows))) co_return PagedList{};
    if (!continue_token) co_return PagedList{true, std::move(resource_version)};
  }
}

struct ObjectWatchEnd {
  // `refused_expired`: the server answered the watch itself with 410, before any event.
  enum class How { normal, refused_expired, receiver_gone, failed };
  How how = How::normal;
  std::string text;     // failed
  bool relist = false;  // failed: the version expired, so watching again needs a new list
};

constexpr std::string_view no_version_text =
    "no metadata.resourceVersion in watch result (does resource support watch?)";

[[nodiscard]] net::awaitable<ObjectWatchEnd> object_watch(const LoopInputs& in, std::string& resource_version,
                                                          UpdateChannel& out) {
  using How = ObjectWatchEnd::How;
  auto body = co_await in.client.stream(watch_request(in.path, in.selectors, resource_version));
  if (!body) {
    if (classify_table_error(body.error()).kind == TableError::Kind::expired)
      co_return ObjectWatchEnd{How::refused_expired, {}};
    co_return ObjectWatchEnd{How::failed, display_app_error(body.error())};
  }
  JsonArena arena;
  for (;;) {
    auto line = co_await body->next_line();
    if (!line) co_return ObjectWatchEnd{How::failed, display_app_error(line.error())};
    if (!*line) co_return ObjectWatchEnd{How::normal, {}};
    auto event = read_event(**line, arena);
    // The watcher reports a broken read as an error, where the table path just watches again.
    if (event.read == LineRead::broken) {
      co_return ObjectWatchEnd{How::failed,
                               display_app_error(kube::stream_error("stream did not contain valid UTF-8"))};
    }
    if (event.read == LineRead::skip) continue;
    if (event.type() == "ERROR") {
      // Shown like every error of the watch; a 410 also drops the version, whose history the server no longer has.
      co_return ObjectWatchEnd{How::failed,
                               std::string(json_string_at(event.object(), {"message"})) + " (" +
                                   std::string(json_string_at(event.object(), {"reason"})) + ")",
                               is_code_410(event.object())};
    }
    if (!is_change_type(event.type())) continue;
    auto version = resource_version_of(event.object());
    if (version.empty()) co_return ObjectWatchEnd{How::failed, std::string(no_version_text)};
    resource_version = std::string(version);
    if (event.type() == "BOOKMARK") continue;
    TableUpdate update = event.type() == "DELETED"
                             ? TableUpdate(Delete{deleted_object_key(event.object())})
                             : TableUpdate(Upsert{row_from_object(in.group, in.kind, event.object())});
    if (!co_await send(out, std::move(update))) co_return ObjectWatchEnd{How::receiver_gone, {}};
  }
}

}  // namespace

net::awaitable<void> run_object_watcher(LoopInputs in, rt::Clock& clock, UpdateChannel& out) {
  WatcherBackoff backoff;
  std::minstd_rand random(std::random_device{}());
  std::uniform_real_distribution<double> jitter(0.0, 1.0);
  std::optional<std::string> resource_version;  // absent: list next
  ExpiryGuard expiry;

  // Waits the back-off; false when the stream is ending.
  auto back_off = [&]() { return pause(clock, backoff.next(clock.now(), jitter(random))); };
  // Reports an error and waits the back-off; false when the stream is ending.
  auto fail = [&](std::string text) -> net::awaitable<bool> {
    TableUpdate failed = Failed{std::move(text)};
    if (!co_await send(out, std::move(failed))) co_return false;
    co_return co_await back_off();
  };

  for (;;) {
    if (!resource_version) {
      ListDelivery delivery(out);
      auto listed = co_await list_objects(in, delivery.sink());
      if (!listed) {
        if (!co_await fail(display_app_error(listed.error()))) co_return;
        continue;
      }
      if (!listed->complete || !co_await delivery.done()) co_return;
      resource_version = std::move(listed->resource_version);
      expiry.list_delivered();
    }
    const auto started = clock.now();
    auto ended = co_await object_watch(in, *resource_version, out);
    expiry.watch_ended(ended.how == ObjectWatchEnd::How::refused_expired);
    if (ended.how == ObjectWatchEnd::How::receiver_gone) co_return;
    if (ended.how == ObjectWatchEnd::How::refused_expired) {
      resource_version.reset();
      if (expiry.must_wait() && !co_await back_off()) co_return;
    } else if (ended.how == ObjectWatchEnd::How::failed) {
      if (ended.relist) resource_version.reset();
      if (!co_await fail(std::move(ended.text))) co_return;
    } else {
      if (!out.is_open()) co_return;
      if (clock.now() - started < short_watch && !co_await pause(clock, short_watch)) co_return;
    }
  }
}

}  // namespace qm::table
