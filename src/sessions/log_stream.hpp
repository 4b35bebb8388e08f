#pragma once
// The task of one logs view: reads the container's log as it arrives and sends its lines to the page in batches.
#include <boost/asio/awaitable.hpp>

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "kube/client.hpp"
#include "runtime/clock.hpp"
#include "seam/host.hpp"

namespace qm::sessions {

// Lines waiting go to the page this often while lines arrive, or at once when this many wait, or when they hold
// this many bytes: long lines of a page that is behind must not gather by the gigabyte.
inline constexpr std::chrono::milliseconds log_flush_period{50};
inline constexpr std::size_t log_batch_lines = 2000;
inline constexpr std::size_t log_batch_bytes = std::size_t{4} << 20;

// The messages of a log stream on the page's channel.
struct LogLines {
  std::vector<std::string> lines;
};
struct LogEnd {};
struct LogFailed {
  std::string message;
};
using LogEvent = std::variant<LogLines, LogEnd, LogFailed>;

// {"type":"lines","lines":[...]}, {"type":"end"} or {"type":"error","message":...}.
std::string log_event_json(const LogEvent& event);
// Sends the event; false when the page is gone.
bool send_log_event(const LogEvent& event, seam::Channel& page);

// Runs until the log ends ("end"), reading it fails ("error"), a send finds the page gone, or the task is aborted.
// `on_end` runs when the stream ends by itself (not when it is aborted): the stream's unregistration. The body,
// and with it the connection, goes when the task ends.
[[nodiscard]] boost::asio::awaitable<void> run_log_stream(kube::BodyStream body, std::shared_ptr<seam::Channel> page,
                                                          rt::Clock& clock, std::function<void()> on_end);

}  // namespace qm::sessions
