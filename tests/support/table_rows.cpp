/*
 * Builds two maps of JSON rows by uid and compares them. One comes from replaying stream messages
 * in order, the other from a fresh list against the server. Both hold parsed JSON objects, so
 * row_differences can compare them by value and describe each mismatch as text.
 */
#include "support/table_rows.hpp"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/json.hpp>
#include <set>
#include <sstream>

#include "rows/table_row.hpp"
#include "support/run.hpp"
#include "table/table_requests.hpp"

namespace qm::test {

namespace json = boost::json;

void apply_row_message(RowsByUid& rows, const json::object& message) {
  const auto type = message.at("type").as_string();
  if (type == "upsert") {
    for (const auto& row : message.at("rows").as_array())
      rows[std::string(row.at("uid").as_string())] = row.as_object();
  } else if (type == "delete") {
    for (const auto& uid : message.at("uids").as_array()) rows.erase(std::string(uid.as_string()));
  } else if (type == "synced") {
    // With rows a, b and c held and uids [a, c] named, only b is dropped; a named uid that is not
    // held adds nothing.
    std::set<std::string> listed;
    for (const auto& uid : message.at("uids").as_array()) listed.insert(std::string(uid.as_string()));
    std::erase_if(rows, [&](const auto& entry) { return !listed.contains(entry.first); });
  }
}

RowsByUid rows_after(const std::vector<json::object>& messages) {
  RowsByUid rows;
  for (const auto& message : messages) apply_row_message(rows, message);
  return rows;
}

RowsByUid listed_rows(const kube::Client& client, const std::string& path, std::string_view kind) {
  table::ColumnIndexSlot slot;
  auto listed = run(table::list_table_rows(client, path, "", std::string(kind), {}, slot));
  EXPECT_TRUE(listed.has_value()) << "the server's list of " << path;
  RowsByUid rows;
  // EXPECT_TRUE records the failure but does not leave the function, so the error case must return
  // before listed is dereferenced.
  if (!listed) return rows;
  for (const auto& row : listed->rows) {
    // The row goes through its serialised text and back, so it is compared in the same JSON form
    // as the rows taken from messages.
    std::string text;
    append_row_json(text, row);
    rows[row.uid] = json::parse(text).as_object();
  }
  return rows;
}

RowsByUid without_last_restart(RowsByUid rows) {
  for (auto& [uid, row] : rows) row.erase("lastRestart");
  return rows;
}

std::string row_differences(const RowsByUid& page, const RowsByUid& server) {
  std::ostringstream out;
  for (const auto& [uid, row] : server) {
    auto it = page.find(uid);
    if (it == page.end()) {
      out << "  missing on the page: " << json::serialize(row) << "\n";
    } else if (it->second != row) {
      out << "  changed: page   " << json::serialize(it->second) << "\n           server " << json::serialize(row)
          << "\n";
    }
  }
  // The first loop walks the server's rows and cannot see uids that only the page holds; this one
  // finds them.
  for (const auto& [uid, row] : page) {
    if (!server.contains(uid)) out << "  gone from the server, still on the page: " << json::serialize(row) << "\n";
  }
  return out.str();
}

}  // namespace qm::test
