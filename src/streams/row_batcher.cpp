/*
 * Gathers the changes of a live table between flushes and turns them into row events, which it can
 * also write as JSON. An update lands in the pending upserts or deletes; a flush moves those into
 * events and records the digests that later rows are compared with. Between the start and the end
 * of a list the uids seen are collected too, so that the end can prune what the list left out. The
 * batcher takes no lock of its own, so its calls must not overlap.
 */
#include "streams/row_batcher.hpp"

#include "codec/json_writer.hpp"

namespace qm::streams {

namespace {

void uids_field(JsonWriter& w, const std::vector<std::string>& uids) {
  w.field("uids").begin_array();
  for (const std::string& uid : uids) w.text(uid);
  w.end_array();
}

}  // namespace

std::string row_event_json(const RowEvent& event) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  switch (event.type) {
    case RowEvent::Type::upsert:
      w.field("type").text("upsert").field("rows").begin_array();
      for (const TableRow& row : event.rows) w.value(append_row_json, row);
      w.end_array();
      break;
    case RowEvent::Type::delete_:
      w.field("type").text("delete");
      uids_field(w, event.uids);
      break;
    case RowEvent::Type::synced:
      w.field("type").text("synced");
      uids_field(w, event.uids);
      break;
    case RowEvent::Type::error: w.field("type").text("error").field("message").text(event.message); break;
  }
  w.end_object();
  return out;
}

std::vector<RowEvent> RowBatcher::on_update(table::TableUpdate update) {
  std::vector<RowEvent> out;
  std::visit(
      [&](auto& u) {
        using T = std::decay_t<decltype(u)>;
        if constexpr (std::is_same_v<T, table::ListStart>) {
          listed_.emplace();
        } else if constexpr (std::is_same_v<T, table::Upsert>) {
          upsert(std::move(u.row));
        } else if constexpr (std::is_same_v<T, table::Delete>) {
          remove(std::move(u.uid));
        } else if constexpr (std::is_same_v<T, table::ListDone>) {
          if (listed_) {
            const auto unlisted = [&](const auto& entry) { return !listed_->contains(entry.first); };
            // Rows the list left out get no "delete" event; the page can tell from the uids of
            // "synced". With a, b and c sent and a list of a and c, b leaves sent_, so it is sent
            // again if it returns, even unchanged.
            std::erase_if(sent_, unlisted);
            // Rows still pending from before the list that the list no longer has are gone: sending them would
            // also keep a copy in sent_, and the same row coming back later (into a selector) would be held back.
            std::erase_if(pending_upserts_, unlisted);
            if (rows_in_error_) {
              std::erase_if(error_uids_, [&](const std::string& uid) { return !listed_->contains(uid); });
              rows_in_error_->list_delivered(*listed_);
            }
          }
          // Flushed before "synced" is queued, so the rows its uids name come ahead of it.
          flush(out);
          RowEvent synced{RowEvent::Type::synced, {}, {}, {}};
          if (listed_) synced.uids.assign(listed_->begin(), listed_->end());
          listed_.reset();
          out.push_back(std::move(synced));
        } else {
          // Pending rows are not flushed here; they wait for the next tick or list end.
          if (rows_in_error_) rows_in_error_->failed();
          out.push_back(RowEvent{RowEvent::Type::error, {}, {}, std::move(u.message)});
        }
      },
      update);
  return out;
}

std::vector<RowEvent> RowBatcher::on_tick() {
  std::vector<RowEvent> out;
  flush(out);
  return out;
}

void RowBatcher::upsert(TableRow row) {
  if (listed_) listed_->insert(row.uid);
  if (rows_in_error_) track_error(row);
  // A delete not yet flushed is cancelled. Its digest is still in sent_, so a row deleted and put
  // back unchanged within one tick sends nothing.
  if (auto it = pending_deletes_.find(row.uid); it != pending_deletes_.end()) pending_deletes_.erase(it);
  const auto digest = digest_(row);
  // The row is back to what the page shows: with A sent and B pending, a new A must also drop B,
  // or the page would end on B.
  if (auto sent = sent_.find(row.uid); sent != sent_.end() && sent->second == digest) {
    pending_upserts_.erase(row.uid);
    return;
  }
  // Copied first, because the row that holds the uid is moved from in the same call.
  auto uid = row.uid;
  pending_upserts_.insert_or_assign(std::move(uid), PendingRow{std::move(row), digest});
}

// A row that is not in error touches the shared table, and so its lock, only if its uid was held
// there.
void RowBatcher::track_error(const TableRow& row) {
  if (row.health == Health::error) {
    error_uids_.insert(row.uid);
    rows_in_error_->put(row);
  } else if (error_uids_.erase(row.uid) > 0) {
    rows_in_error_->erase(row.uid);
  }
}

void RowBatcher::remove(std::string uid) {
  if (rows_in_error_ && error_uids_.erase(uid) > 0) rows_in_error_->erase(uid);
  pending_upserts_.erase(uid);
  pending_deletes_.insert(std::move(uid));
}

void RowBatcher::flush(std::vector<RowEvent>& out) {
  if (!pending_upserts_.empty()) {
    RowEvent event{RowEvent::Type::upsert, {}, {}, {}};
    event.rows.reserve(pending_upserts_.size());
    for (auto& [uid, pending] : pending_upserts_) {
      // From here the row counts as sent, so a caller that drops the returned event would see an
      // unchanged row held back afterwards.
      sent_.insert_or_assign(uid, pending.digest);
      event.rows.push_back(std::move(pending.row));
    }
    pending_upserts_.clear();
    out.push_back(std::move(event));
  }
  if (!pending_deletes_.empty()) {
    RowEvent event{RowEvent::Type::delete_, {}, {}, {}};
    event.uids.reserve(pending_deletes_.size());
    for (const auto& uid : pending_deletes_) {
      sent_.erase(uid);
      event.uids.push_back(uid);
    }
    pending_deletes_.clear();
    out.push_back(std::move(event));
  }
}

}  // namespace qm::streams
