/*
 * Holds the running streams by id, with one mutex over the map of entries. Stopping takes an entry
 * out and aborts its task under that lock, while plain removal leaves the task alone. Queries copy
 * what they need under the lock and do the sorting or further asking after it is released.
 */
#include "streams/stream_registry.hpp"

#include <boost/json/object.hpp>

#include <algorithm>

#include "codec/json.hpp"

namespace qm {

std::string serialize_forward_record(const ForwardRecord& record) {
  boost::json::object object;
  object.reserve(6);
  object.emplace("id", record.id);
  object.emplace("context", record.context);
  object.emplace("namespace", record.namespace_);
  object.emplace("target", record.target);
  object.emplace("remotePort", record.remote_port);
  object.emplace("localPort", record.local_port);
  return json_compact(object);
}

// Takes no lock itself, so the caller must hold mutex_. Returns the entry that was displaced, if
// the id was taken. try_emplace leaves its argument unmoved when the key exists, which is why
// `entry` can still be moved in the last line.
std::optional<StreamEntry> StreamRegistry::exchange_locked(std::uint64_t id, StreamEntry entry) {
  auto [slot, inserted] = entries_.try_emplace(id, std::move(entry));
  if (inserted) return std::nullopt;
  return std::exchange(slot->second, std::move(entry));
}

// False means the entry is already gone, for instance because the task ended and unregistered
// itself first; the handle is then not stored.
bool StreamRegistry::hand_task(std::uint64_t id, const rt::TaskHandle& task) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return false;
  found->second.task = task;
  return true;
}

std::optional<StreamEntry> StreamRegistry::remove(std::uint64_t id) {
  std::lock_guard lock(mutex_);
  auto found = entries_.find(id);
  if (found == entries_.end()) return std::nullopt;
  StreamEntry entry = std::move(found->second);
  entries_.erase(found);
  return entry;
}

StreamRegistry::Stopped StreamRegistry::stop(std::uint64_t id) {
  // Declared outside the locked block so that the entry is destroyed after the lock is released.
  std::optional<StreamEntry> removed;
  {
    std::lock_guard lock(mutex_);
    auto found = entries_.find(id);
    if (found == entries_.end()) return {};
    removed = std::move(found->second);
    entries_.erase(found);
    // The abort only posts the cancellation to the task's loop: it never waits.
    removed->task.abort();
  }
  return {true, removed->forward.has_value()};
}

std::size_t StreamRegistry::stop_streams_of_gone_pages() {
  std::vector<StreamEntry> removed;
  {
    std::lock_guard lock(mutex_);
    for (auto it = entries_.begin(); it != entries_.end();) {
      // Entries without a page are passed over and keep running.
      if (it->second.page && it->second.page->closed()) {
        it->second.task.abort();
        removed.push_back(std::move(it->second));
        it = entries_.erase(it);
      } else {
        ++it;
      }
    }
  }
  return removed.size();
}

std::vector<ForwardRecord> StreamRegistry::forwards() const {
  std::vector<ForwardRecord> records;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_) {
      if (entry.forward) records.push_back(*entry.forward);
    }
  }
  std::stable_sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  return records;
}

// The first matching table that is fresh answers. An empty vector means a fresh table with no row
// in error; nothing at all means no table could answer, and the caller needs another source.
std::optional<std::vector<TableRow>> StreamRegistry::pod_rows_in_error(std::string_view context,
                                                                       const kube::Client& client) const {
  std::vector<std::shared_ptr<const streams::RowsInError>> tables;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, entry] : entries_) {
      if (entry.pod_rows_in_error && entry.pod_rows_in_error->serves(context, client)) {
        tables.push_back(entry.pod_rows_in_error);
      }
    }
  }
  // Asked with the registry's lock let go: never two locks at once.
  for (const auto& table : tables) {
    if (auto rows = table->fresh_rows()) return rows;
  }
  return std::nullopt;
}

void StreamRegistry::announce_forwards_changed() const {
  // Without a host the change goes unannounced.
  if (seam::Host* host = host_.load()) host->emit("forwards", "null");
}

}  // namespace qm
