#pragma once
// The batching of a live table, as a state machine without I/O: updates of the loop and ticks of the 100 ms
// timer go in, the row events for the page come out. Per uid the newest row wins until the next flush, and a
// row equal to the one last sent (lastRestart aside) is not sent again. Of a sent row only its digest is kept:
// at 100k rows, copies of them were most of the memory a table took.
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/hash.hpp"
#include "rows/table_row.hpp"
#include "streams/row_digest.hpp"
#include "streams/rows_in_error.hpp"
#include "table/table_update.hpp"

namespace qm::streams {

// One message of the stream to the page.
struct RowEvent {
  enum class Type { upsert, delete_, synced, error };
  Type type = Type::upsert;
  std::vector<TableRow> rows;     // upsert
  std::vector<std::string> uids;  // delete, synced
  std::string message;            // error
};

// The compact JSON text of the event: "type" first, then its members.
std::string row_event_json(const RowEvent& event);

class RowBatcher {
 public:
  // `rows_in_error`, when given, is kept current with the table's rows in error.
  explicit RowBatcher(std::shared_ptr<RowsInError> rows_in_error = nullptr)
      : rows_in_error_(std::move(rows_in_error)) {}

  // The events the update calls for at once, in sending order: none for most updates, the flush and "synced"
  // at the end of a list, "error" for a failure.
  std::vector<RowEvent> on_update(table::TableUpdate update);
  // The flush of one tick: at most one "upsert" and then at most one "delete".
  std::vector<RowEvent> on_tick();

  // Whether a row of this uid was sent and neither deleted nor left out of a later list since.
  bool has_sent(std::string_view uid) const { return sent_.contains(uid); }
  std::size_t sent_count() const { return sent_.size(); }

 private:
  void upsert(TableRow row);
  void remove(std::string uid);
  void flush(std::vector<RowEvent>& out);
  void track_error(const TableRow& row);

  template <class T>
  using UidMap = std::unordered_map<std::string, T, SeededHash, std::equal_to<>>;
  using UidSet = std::unordered_set<std::string, SeededHash, std::equal_to<>>;

  struct PendingRow {
    TableRow row;
    RowDigest digest;
  };
  UidMap<PendingRow> pending_upserts_;
  UidSet pending_deletes_;  // never holds a uid of pending_upserts_
  UidMap<RowDigest> sent_;  // the digest of each row as last sent to the page
  RowDigester digest_;
  std::optional<UidSet> listed_;  // present from ListStart to ListDone
  std::shared_ptr<RowsInError> rows_in_error_;
  UidSet error_uids_;  // the uids in rows_in_error_
};

}  // namespace qm::streams
