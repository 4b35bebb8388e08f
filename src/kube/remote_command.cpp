#include "kube/remote_command.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>

#include "codec/json.hpp"
#include "kube/websocket.hpp"
#include "runtime/clock.hpp"
#include "runtime/mailbox.hpp"
#include "runtime/runtime.hpp"

namespace qm::kube {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {
// Output queued for a reader that is slower than the server; the connection stops reading beyond it.
constexpr std::size_t output_queue_limit = 1 << 20;
// Input queued for a server that is slower than the typist (or a paste); a write waits beyond it.
constexpr std::size_t input_queue_limit = 1 << 20;
// How long a client-side close waits for the server's answer before the connection is simply dropped.
constexpr auto close_grace = std::chrono::seconds(5);

std::size_t byte_size(const std::string& s) { return s.size(); }
}  // namespace

std::string channel_message(std::uint8_t channel, std::string_view payload) {
  std::string message;
  message.reserve(payload.size() + 1);
  message.push_back(static_cast<char>(channel));
  message.append(payload);
  return message;
}

std::string resize_message(TerminalSize size) {
  return channel_message(
      resize_channel, R"({"Width":)" + std::to_string(size.cols) + R"(,"Height":)" + std::to_string(size.rows) + "}");
}

std::string input_end_message() {
  return std::string{static_cast<char>(close_channel), static_cast<char>(stdin_channel)};
}

std::optional<ChannelMessage> read_channel_message(std::string_view message) {
  if (message.empty()) return std::nullopt;
  return ChannelMessage{static_cast<std::uint8_t>(message[0]), message.substr(1)};
}

namespace detail {

// What the connection's task and the parts share. The mailboxes are the only way between them.
struct RemoteLink {
  explicit RemoteLink(WebSocket socket) : ws(std::move(socket)), v5(ws.protocol() == channel_protocol_v5) {}

  WebSocket ws;
  const bool v5;
  rt::Mailbox<std::string> output{&byte_size};    // payloads of channels 1 and 2, for the output reader
  rt::Mailbox<std::string> outgoing{&byte_size};  // whole messages for the server
  rt::Mailbox<bool> ended;                        // closed when the connection has ended
  std::optional<boost::json::value> status;       // written before `ended` closes

  void finish() {
    outgoing.receiver_gone();
    output.close();
    ended.close();
  }
};

}  // namespace detail

namespace {

using detail::RemoteLink;

net::awaitable<void> read_loop(RemoteLink& link) {
  for (;;) {
    auto message = co_await link.ws.read();
    if (!message || !*message) co_return;
    auto m = read_channel_message(**message);
    if (!m) continue;
    if (m->channel == stdout_channel || m->channel == stderr_channel) {
      // An empty message carries nothing (servers greet with them on some versions).
      if (m->payload.empty()) continue;
      if (link.output.push(std::string(m->payload))) co_await link.output.wait_below(output_queue_limit);
    } else if (m->channel == status_channel) {
      // A Status that is not JSON counts as none.
      if (auto status = json_parse(m->payload)) link.status = std::move(*status);
    }
  }
}

net::awaitable<void> write_loop(RemoteLink& link) {
  for (;;) {
    auto message = co_await link.outgoing.pop();
    if (!message) break;
    if (!co_await link.ws.write(std::move(*message))) co_return;
  }
  // Every part has been released: close from this side, and drop the connection if the server does not answer.
  co_await (link.ws.close() || rt::steady_clock().sleep_for(close_grace));
}

net::awaitable<void> run_connection(std::shared_ptr<RemoteLink> link) {
  co_await (read_loop(*link) || write_loop(*link));
  link->finish();
}

}  // namespace

ProcessOutput::ProcessOutput(std::shared_ptr<detail::RemoteLink> link) : link_(std::move(link)) {}
ProcessOutput::ProcessOutput(ProcessOutput&&) noexcept = default;
ProcessOutput::~ProcessOutput() {
  if (link_) link_->output.receiver_gone();
}

net::awaitable<std::size_t> ProcessOutput::read_some(std::span<char> buffer) {
  if (buffer.empty()) co_return 0;
  if (offset_ == pending_.size()) {
    auto next = co_await link_->output.pop();
    if (!next) co_return 0;
    pending_ = std::move(*next);
    offset_ = 0;
  }
  const std::size_t n = std::min(buffer.size(), pending_.size() - offset_);
  std::copy_n(pending_.data() + offset_, n, buffer.data());
  offset_ += n;
  co_return n;
}

ProcessInput::ProcessInput(std::shared_ptr<detail::RemoteLink> link) : link_(std::move(link)) {}
ProcessInput::ProcessInput(ProcessInput&&) noexcept = default;
ProcessInput::~ProcessInput() {
  // Fails quietly when the connection has already ended.
  if (link_ && link_->v5) link_->outgoing.push(input_end_message());
}

net::awaitable<bool> ProcessInput::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), input_message_limit);
    if (!link_->outgoing.push(channel_message(stdin_channel, bytes.substr(0, n)))) co_return false;
    bytes.remove_prefix(n);
    if (!co_await link_->outgoing.wait_below(input_queue_limit)) co_return false;
  }
  co_return link_->outgoing.open();
}

net::awaitable<std::optional<boost::json::value>> ProcessStatus::wait() {
  link_->output.receiver_gone();
  co_await link_->ended.pop();
  co_return link_->status;
}

bool TerminalSizeSink::send(TerminalSize size) { return link_->outgoing.push(resize_message(size)); }

AttachedProcess::AttachedProcess(std::shared_ptr<detail::RemoteLink> link, bool tty)
    : link_(std::move(link)), sizes_(tty) {}
AttachedProcess::AttachedProcess(AttachedProcess&&) noexcept = default;
AttachedProcess::~AttachedProcess() { release(); }

void AttachedProcess::release() {
  // Nothing more will be sent: the connection's task sends what is queued, then closes.
  if (link_) std::exchange(link_, nullptr)->outgoing.close();
}

std::optional<ProcessOutput> AttachedProcess::take_output() {
  if (!std::exchange(output_, false)) return std::nullopt;
  return ProcessOutput(link_);
}
std::optional<ProcessInput> AttachedProcess::take_input() {
  if (!std::exchange(input_, false)) return std::nullopt;
  return ProcessInput(link_);
}
std::optional<ProcessStatus> AttachedProcess::take_status() {
  if (!std::exchange(status_, false)) return std::nullopt;
  return ProcessStatus(link_);
}
std::optional<TerminalSizeSink> AttachedProcess::take_size_sink() {
  if (!std::exchange(sizes_, false)) return std::nullopt;
  return TerminalSizeSink(link_);
}

net::awaitable<AttachedProcess> attach_process(WebSocket websocket, bool tty) {
  auto link = std::make_shared<RemoteLink>(std::move(websocket));
  const net::any_io_executor here = co_await net::this_coro::executor;
  rt::spawn_on(here, run_connection(link));
  co_return AttachedProcess(std::move(link), tty);
}

}  // namespace qm::kube
