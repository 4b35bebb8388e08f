#include "sessions/log_stream.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include "codec/json.hpp"
#include "sessions/log_lines.hpp"
#include "streams/page_room.hpp"

namespace qm::sessions {

namespace net = boost::asio;

namespace {

struct EventText {
  std::string operator()(const LogLines& event) const {
    std::string out = R"({"type":"lines","lines":[)";
    for (std::size_t i = 0; i < event.lines.size(); ++i) {
      if (i > 0) out += ',';
      json_append_string(out, event.lines[i]);
    }
    out += "]}";
    return out;
  }
  std::string operator()(const LogEnd&) const { return R"({"type":"end"})"; }
  std::string operator()(const LogFailed& event) const {
    std::string out = R"({"type":"error","message":)";
    json_append_string(out, event.message);
    out += '}';
    return out;
  }
};

// The next line of the log: read from the body as needed; absent at its end.
[[nodiscard]] net::awaitable<Result<std::optional<std::string>>> next_line(kube::BodyStream& body,
                                                                           LogLineReader& reader) {
  for (;;) {
    auto line = reader.next();
    if (!line || *line || reader.finished()) co_return line;
    auto chunk = co_await body.next_chunk();
    if (!chunk) co_return chunk.error();
    if (*chunk) {
      reader.push(**chunk);
    } else {
      reader.finish();
    }
  }
}

// The lines read but not sent yet; shared by the reader and the tick, which run on the task's one thread.
struct Pending {
  std::vector<std::string> lines;
  std::size_t bytes = 0;

  void add(std::string line) {
    bytes += line.size();
    lines.push_back(std::move(line));
  }
  bool full() const { return lines.size() >= log_batch_lines || bytes >= log_batch_bytes; }
  // Sends every waiting line as one message; false when the page is gone.
  bool flush(seam::Channel& page) {
    bytes = 0;
    return send_log_event(LogLines{std::exchange(lines, {})}, page);
  }
};

// Reads lines until the log ends or fails, sending a batch whenever it is full; the last message is "end" or "error",
// after the lines still waiting (an empty batch when none are). While the page is behind, a full batch waits for it,
// and so does the reading: the server's writes wait in the connection meanwhile.
[[nodiscard]] net::awaitable<void> read_lines(kube::BodyStream& body, Pending& pending, seam::Channel& page) {
  LogLineReader reader;
  for (;;) {
    auto line = co_await next_line(body, reader);
    // A stopped stream ends quietly: the read it was waiting on fails, but not because of the log.
    if ((co_await net::this_coro::cancellation_state).cancelled() != net::cancellation_type::none) co_return;
    if (!line || !*line) {
      if (!co_await streams::wait_for_room(page)) co_return;
      pending.flush(page);
      send_log_event(line ? LogEvent{LogEnd{}} : LogEvent{LogFailed{display_app_error(line.error())}}, page);
      co_return;
    }
    pending.add(std::move(**line));
    if (!pending.full()) continue;
    if (!co_await streams::wait_for_room(page)) co_return;
    // The tick may have sent them while the page caught up.
    if (!pending.lines.empty() && !pending.flush(page)) co_return;
  }
}

// Sends the waiting lines every period, the first time at once; a tick with nothing waiting sends nothing, and
// neither does one that finds the page behind (the lines keep gathering until a batch is full).
[[nodiscard]] net::awaitable<void> tick(Pending& pending, seam::Channel& page, rt::Clock& clock) {
  for (;;) {
    if (!pending.lines.empty() && !page.congested() && !pending.flush(page)) co_return;
    if (auto ec = co_await clock.sleep_for(log_flush_period); ec) co_return;
  }
}

}  // namespace

std::string log_event_json(const LogEvent& event) { return std::visit(EventText{}, event); }

bool send_log_event(const LogEvent& event, seam::Channel& page) {
  if (page.closed()) return false;
  page.send(log_event_json(event));
  return !page.closed();
}

net::awaitable<void> run_log_stream(kube::BodyStream body, std::shared_ptr<seam::Channel> page, rt::Clock& clock,
                                    std::function<void()> on_end) {
  using namespace net::experimental::awaitable_operators;
  Pending pending;
  // The first to end ends the other; an abort ends both at their waits.
  co_await (read_lines(body, pending, *page) || tick(pending, *page, clock));
  // A stopped stream was unregistered by whoever stopped it.
  auto state = co_await net::this_coro::cancellation_state;
  if (state.cancelled() == net::cancellation_type::none) on_end();
}

}  // namespace qm::sessions
