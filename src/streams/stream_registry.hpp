#pragma once
// The table of running streams (table watches, log streams, exec sessions, port forwards), keyed by stream id.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "runtime/runtime.hpp"
#include "seam/host.hpp"
#include "streams/rows_in_error.hpp"

namespace qm {

// One running port forward. Never changes once registered; the list hands out copies.
struct ForwardRecord {
  std::uint64_t id = 0;  // the forward's stream id
  std::string context;
  std::string namespace_;
  std::string target;  // lower-case kind, "/", name: "pod/web-0"
  std::uint16_t remote_port = 0;
  std::uint16_t local_port = 0;  // the listener's port on 127.0.0.1

  bool operator==(const ForwardRecord&) const = default;
};

// {"id","context","namespace","target","remotePort","localPort"}, compact, in that order.
std::string serialize_forward_record(const ForwardRecord& record);

// The sending ends of an exec session's input and resize channels; defined with the exec sessions. Dropping the
// entry's senders (the last ones alive) closes the channels, which ends the session's pumps.
class ExecInputSender;
class ExecResizeSender;

struct StreamEntry {
  std::optional<ForwardRecord> forward;  // port forwards only
  rt::TaskHandle task;
  std::shared_ptr<ExecInputSender> input;    // exec sessions only
  std::shared_ptr<ExecResizeSender> resize;  // exec sessions only
  // The page's channel the stream reports to; it goes with that page. Port forwards have none: they serve every
  // page and outlive a reload.
  std::shared_ptr<seam::Channel> page;
  // A live table of every pod of a cluster: its rows in error, for the cluster's issue list.
  std::shared_ptr<const streams::RowsInError> pod_rows_in_error = nullptr;
};

// Every running stream under one mutex. The lock is held only for the map operation itself: never across a
// wait or a spawn, and no other lock is taken under it. Removed entries are released after the lock is let go;
// releasing an entry never stops its task.
class StreamRegistry {
 public:
  // The next stream id of the process (the first is 1; none is given twice).
  std::uint64_t take_id() { return next_id_.fetch_add(1); }
  // The id `take_id` gives next: every id below it has been given.
  std::uint64_t next_id() const { return next_id_.load(); }

  // Registers the entry under `id`, then spawns the stream's task with `spawn` (which returns its abort handle)
  // with the lock let go, and gives the entry the handle. The entry is in before the task exists, so a task that
  // ends at once still finds and removes it, and a task that runs inline until its first wait may use the registry.
  // A stream stopped before its handle reached the entry has its new task aborted. An entry already under `id` is
  // replaced (ids are never reused, so this does not happen in practice). A stream whose page went while it was
  // being started (a call of the old page answered after a reload) is stopped here: the page-gone pass may have
  // run before its entry was in. Returns the task's abort handle.
  template <class Spawn>
  rt::TaskHandle start(std::uint64_t id, StreamEntry entry, Spawn&& spawn) {
    std::shared_ptr<seam::Channel> page = entry.page;
    {
      std::optional<StreamEntry> replaced;
      std::lock_guard lock(mutex_);
      replaced = exchange_locked(id, std::move(entry));
    }
    rt::TaskHandle task = std::forward<Spawn>(spawn)();
    if (!hand_task(id, task)) task.abort();
    else if (page && page->closed()) stop(id);
    return task;
  }

  // Runs `visit` on the entry under `id` while the lock is held; nothing when there is none. `visit` must not wait.
  template <class Visit>
  void with_entry(std::uint64_t id, Visit&& visit) const {
    std::lock_guard lock(mutex_);
    if (auto it = entries_.find(id); it != entries_.end()) std::forward<Visit>(visit)(it->second);
  }

  // Removes the entry under `id` and hands it over; nothing when there is none.
  std::optional<StreamEntry> remove(std::uint64_t id);

  // Removes the entry under `id` and aborts its task. Returns the removed entry's forward, if it had one.
  struct Stopped {
    bool found = false;
    bool forward = false;
  };
  Stopped stop(std::uint64_t id);

  // Removes and aborts every stream whose page has gone (its channel is closed); port forwards stay. Returns how
  // many were stopped.
  std::size_t stop_streams_of_gone_pages();

  // Copies of the forward records, by ascending id.
  std::vector<ForwardRecord> forwards() const;

  // The rows in error of a fresh live table of every pod of `context`'s cluster read with `client`, when one runs.
  std::optional<std::vector<TableRow>> pod_rows_in_error(std::string_view context, const kube::Client& client) const;

  // The page's host, told of every change of the forward list; until one is attached, changes are told to nobody.
  void attach_host(seam::Host& host) { host_.store(&host); }
  // Raises "forwards" (payload null) on every page. Never called under the lock.
  void announce_forwards_changed() const;

 private:
  std::optional<StreamEntry> exchange_locked(std::uint64_t id, StreamEntry entry);
  // Gives the entry under `id` its task's handle; false when the entry has gone meanwhile.
  bool hand_task(std::uint64_t id, const rt::TaskHandle& task);

  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, StreamEntry> entries_;
  std::atomic<seam::Host*> host_{nullptr};
  std::atomic<std::uint64_t> next_id_{1};  // 0 is never a stream id
};

}  // namespace qm
