#pragma once
// The one-step changes of an object: merge patches (scale, rollout restart, cordon, suspend) and delete.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "commands/objects.hpp"
#include "error/result.hpp"
#include "rows/kind_ref.hpp"

namespace qm {

// The kinds of the node and cron job actions, which the page does not pass.
KindRef node_kind();
KindRef cron_job_kind();

// Sends `patch` as a JSON merge patch to the named object under the program's field manager; the answer must read
// as a dynamic object and is dropped.
[[nodiscard]] boost::asio::awaitable<Result<void>> patch_object(ClientCache& clients, ObjectAddress address,
                                                                boost::json::value patch);

// Deletes the named object with the server's default propagation; `force` asks for a grace period of 0. Returns
// once the server accepted the deletion (the object may stay while its finalizers run).
[[nodiscard]] boost::asio::awaitable<Result<void>> delete_from_cluster(ClientCache& clients, ObjectAddress address,
                                                                       bool force);

// The patch bodies of the actions.
boost::json::value scale_patch(std::int32_t replicas);
boost::json::value restart_patch(std::string restarted_at);
boost::json::value cordon_patch(bool cordon);
boost::json::value suspend_patch(bool suspend);

// `time` as RFC 3339 in UTC with "+00:00": the seconds, then a fraction of 3, 6 or 9 digits only as many as the
// sub-second part needs (none when it is zero). Every restart writes a new text, so every restart changes the
// pod template.
std::string restart_time_text(std::chrono::system_clock::time_point time);

}  // namespace qm
