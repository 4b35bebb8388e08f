#pragma once
// The rows of a live table on both ends, for tests that compare them: what a page holds after a stream's messages,
// and what the server lists now, as JSON rows by uid.
#include <boost/json/object.hpp>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "kube/client.hpp"

namespace qm::test {

using RowsByUid = std::map<std::string, boost::json::object>;

// Applies one stream message as the page does: an "upsert" puts its rows, a "delete" removes its uids, a "synced"
// drops every row it does not name; other messages leave the rows as they are.
void apply_row_message(RowsByUid& rows, const boost::json::object& message);

// The rows a page holds after `messages`.
RowsByUid rows_after(const std::vector<boost::json::object>& messages);

// The rows the server lists now at `path` (a kind with server columns), as the stream sends them; empty, with a
// test failure, when the list fails.
RowsByUid listed_rows(const kube::Client& client, const std::string& path, std::string_view kind);

// The rows without "lastRestart", which a list and a watch event may tell differently by a second.
RowsByUid without_last_restart(RowsByUid rows);

// What differs between the rows a page holds and the server's, one line each; empty when they are equal.
std::string row_differences(const RowsByUid& page, const RowsByUid& server);

}  // namespace qm::test
