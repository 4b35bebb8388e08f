#pragma once
// The list-and-watch loop of one live table: list the kind, hand the full list over, watch from the list's
// version, and turn every change into TableUpdate messages; relist when the version expired, report other
// failures and retry after a back-off. Kinds without server columns, and servers that never give a usable
// table, are served by the object-path watcher instead.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/channel.hpp>
#include <boost/system/error_code.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "kube/client.hpp"
#include "runtime/clock.hpp"
#include "table/table_requests.hpp"
#include "table/table_update.hpp"

namespace qm::table {

// The hand-over from the loop to the batcher; both ends live on the stream task's thread.
using UpdateChannel = boost::asio::experimental::channel<void(boost::system::error_code, TableUpdate)>;
inline constexpr std::size_t update_channel_capacity = 1024;

// The collection path of a namespaced kind in one namespace; an error for a name that cannot be a path segment.
using NamespacePath = std::function<Result<std::string>(std::string_view namespace_name)>;

// A table whose first page says more rows than this remain reads per namespace (when it can).
inline constexpr std::int64_t namespace_lists_above_default = 5000;

struct LoopInputs {
  kube::Client client;
  std::string path;   // the kind's collection path
  std::string group;  // "" for the core group
  std::string kind;
  Selectors selectors;  // never an empty text
  // Set for a namespaced kind across all namespaces: a large table of it may then be listed one namespace at a
  // time, several at once. Empty for every other table.
  NamespacePath namespace_path = {};
  std::int64_t namespace_lists_above = namespace_lists_above_default;
};

// The back-off of the table path: 1 s, doubled after each wait, at most 30 s.
inline constexpr std::chrono::seconds table_backoff_start{1};
inline constexpr std::chrono::seconds table_backoff_max{30};
// Watches that end sooner than this after they began are spaced this far apart.
inline constexpr std::chrono::seconds short_watch{1};

// Runs until a send fails, the receiving side is gone after a watch, or the object watcher ends. Timers run on
// `clock`.
[[nodiscard]] boost::asio::awaitable<void> run_table_loop(LoopInputs inputs, rt::Clock& clock, UpdateChannel& out);

// The object path on its own: paged lists of full objects, then watches with bookmarks, relisting when the
// version expired (a watch the server refuses with 410 relists at once, unless it keeps doing so); errors, an
// expiry reported inside a watch included, are sent as Failed and retried after a jittered back-off from 800 ms to
// 30 s, which also spaces the relists of a watch that keeps being refused.
[[nodiscard]] boost::asio::awaitable<void> run_object_watcher(LoopInputs inputs, rt::Clock& clock, UpdateChannel& out);

// The key of a deleted object: its uid, else "{namespace}/{name}" (a missing part is empty).
std::string deleted_object_key(const boost::json::value& object);

// The jittered back-off of the object watcher: 800 ms after the first error, doubling up to 30 s, starting over
// after 120 s without an error. `jitter` is a fraction in [0, 1) drawn per wait.
class WatcherBackoff {
 public:
  using duration = rt::Clock::duration;
  using time_point = rt::Clock::time_point;
  duration next(time_point now, double jitter);

 private:
  duration base_ = std::chrono::milliseconds(800);
  std::optional<time_point> last_error_;
};

}  // namespace qm::table
