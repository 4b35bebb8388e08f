#include "kube/port_forwarder.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>

#include <algorithm>
#include <exception>
#include <variant>

#include "kube/client.hpp"
#include "kube/errors.hpp"
#include "kube/websocket.hpp"
#include "runtime/wakeup.hpp"

namespace qm::kube {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

namespace {

constexpr std::size_t kMaxPorts = 128;
// The most bytes one data message to the server carries.
constexpr std::size_t kMessageChunk = 32 * 1024;

// Bytes waiting in one direction: appended at the back, taken from the front.
class ByteQueue {
 public:
  std::size_t size() const { return bytes_.size() - front_; }
  bool empty() const { return size() == 0; }
  void append(std::string_view more) { bytes_.append(more); }
  std::string_view front(std::size_t most) const {
    return std::string_view(bytes_).substr(front_, std::min(most, size()));
  }
  void consume(std::size_t count) {
    front_ += count;
    // Taken bytes are dropped once they make up most of the buffer, so each byte moves at most twice.
    if (front_ == bytes_.size()) {
      bytes_.clear();
      front_ = 0;
    } else if (front_ >= 64 * 1024 && front_ * 2 >= bytes_.size()) {
      bytes_.erase(0, front_);
      front_ = 0;
    }
  }

 private:
  std::string bytes_;
  std::size_t front_ = 0;
};

}  // namespace

namespace detail {

struct ForwardPort {
  std::uint16_t number = 0;
  bool taken = false;
  bool data_opened = false;   // the server's port-number message on the data channel has arrived
  bool error_opened = false;  // ... and on the error channel
  ByteQueue to_pod;
  bool write_shut = false;  // no more bytes for the pod; the reading side ended with it
  ByteQueue from_pod;
  std::optional<std::string> error;
};

struct ForwardState {
  ForwardState(WebSocket socket, const net::any_io_executor& executor) : ws(std::move(socket)), changed(executor) {}

  WebSocket ws;
  std::vector<ForwardPort> ports;
  rt::Wakeup changed;  // every change of the ports or of `ended`
  bool close_sent = false;
  bool ended = false;  // the connection task has ended; `outcome` says how
  Result<void> outcome;

  bool reading_ended(const ForwardPort& port) const { return port.write_shut || ended; }

  // The reader holds off while a port's bytes for the local side are at the limit.
  bool backlogged() const {
    return std::any_of(ports.begin(), ports.end(), [&](const ForwardPort& port) {
      return !reading_ended(port) && port.from_pod.size() >= port_stream_buffer_limit;
    });
  }

  Result<void> deliver(std::string_view message) {
    if (message.empty()) return {};
    const auto channel = static_cast<unsigned char>(message[0]);
    const std::string_view payload = message.substr(1);
    if (channel / 2 >= ports.size()) return {};  // a channel of no requested port: not ours to read
    ForwardPort& port = ports[channel / 2];
    const bool data = channel % 2 == 0;
    bool& opened = data ? port.data_opened : port.error_opened;
    if (!opened) {
      const bool valid =
          payload.size() == 2 && (static_cast<unsigned char>(payload[0]) |
                                  static_cast<unsigned>(static_cast<unsigned char>(payload[1])) << 8) == port.number;
      if (!valid) {
        return client_error("port forward: the server opened channel " + std::to_string(channel) +
                            " without the port number " + std::to_string(port.number));
      }
      opened = true;
      return {};
    }
    if (!data) {
      if (!port.error) port.error = std::string(payload);  // the server sends at most one
    } else if (!reading_ended(port) && !payload.empty()) {
      port.from_pod.append(payload);
      changed.notify();
    }
    return {};
  }

  void shut_write(ForwardPort& port) {
    port.write_shut = true;
    changed.notify();
  }
};

}  // namespace detail

namespace {

using detail::ForwardState;

net::awaitable<Result<void>> receive(ForwardState& s) {
  for (;;) {
    while (s.backlogged()) co_await s.changed.wait();
    auto message = co_await s.ws.read();
    // Once our close is on its way the read ends one way or another (the closing handshake takes the socket
    // over, and the read gives up); nothing more was expected.
    if (!message) co_return s.close_sent ? Result<void>() : Result<void>(message.error());
    if (!*message) co_return Result<void>();  // the server closed the websocket
    if (auto delivered = s.deliver(**message); !delivered) co_return delivered;
  }
}

// Sends the ports' bytes as they are queued; once every port's writing is shut down and sent, closes the
// websocket (the closing handshake waits for the server's answer, bounded by the handshake time-out).
net::awaitable<Result<void>> send(ForwardState& s) {
  for (;;) {
    auto pending = std::find_if(s.ports.begin(), s.ports.end(),
                                [](const detail::ForwardPort& port) { return !port.to_pod.empty(); });
    if (pending != s.ports.end()) {
      std::string message(1, static_cast<char>(2 * (pending - s.ports.begin())));
      std::string_view chunk = pending->to_pod.front(kMessageChunk);
      message += chunk;
      pending->to_pod.consume(chunk.size());
      s.changed.notify();  // room for the local side's writer
      if (auto sent = co_await s.ws.write(std::move(message)); !sent) co_return sent;
      continue;
    }
    if (std::all_of(s.ports.begin(), s.ports.end(), [](const detail::ForwardPort& port) { return port.write_shut; }))
      break;
    co_await s.changed.wait();
  }
  s.close_sent = true;
  co_await s.ws.close();
  co_return Result<void>();
}

net::awaitable<void> run_connection(std::shared_ptr<ForwardState> s) {
  auto outcome = co_await (receive(*s) || send(*s));
  s->outcome = std::visit([](Result<void>& result) { return std::move(result); }, outcome);
}

void end_connection(ForwardState& s, std::exception_ptr error) {
  if (error) s.outcome = stream_error("port forward: the connection task failed");
  s.ended = true;
  s.changed.notify();
}

}  // namespace

PortStream::PortStream(std::shared_ptr<detail::ForwardState> state, std::size_t index)
    : state_(std::move(state)), index_(index) {}
PortStream::PortStream(PortStream&&) noexcept = default;
PortStream& PortStream::operator=(PortStream&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::move(other.state_);
    index_ = other.index_;
  }
  return *this;
}
PortStream::~PortStream() { release(); }

void PortStream::release() {
  if (state_) shutdown_write();
  state_.reset();
}

void PortStream::shutdown_write() { state_->shut_write(state_->ports[index_]); }

net::awaitable<Result<std::size_t>> PortStream::read(std::span<char> buffer) {
  ForwardState& s = *state_;
  detail::ForwardPort& port = s.ports[index_];
  while (port.from_pod.empty() && !s.reading_ended(port)) co_await s.changed.wait();
  std::string_view bytes = port.from_pod.front(buffer.size());
  std::copy(bytes.begin(), bytes.end(), buffer.begin());
  port.from_pod.consume(bytes.size());
  s.changed.notify();  // room for the receiving side
  co_return bytes.size();
}

net::awaitable<Result<void>> PortStream::write(std::string_view bytes) {
  ForwardState& s = *state_;
  detail::ForwardPort& port = s.ports[index_];
  auto closed = [&] { return port.write_shut || s.ended; };
  if (closed()) co_return stream_error("port forward: the stream to the pod is closed");
  if (bytes.empty()) co_return Result<void>();
  // A write larger than the limit goes in whole once the queue is empty.
  while (!closed() && !port.to_pod.empty() && port.to_pod.size() + bytes.size() > port_stream_buffer_limit)
    co_await s.changed.wait();
  if (closed()) co_return stream_error("port forward: the stream to the pod is closed");
  port.to_pod.append(bytes);
  s.changed.notify();
  co_return Result<void>();
}

PortForwarder::PortForwarder(std::shared_ptr<detail::ForwardState> state) : state_(std::move(state)) {}
PortForwarder::PortForwarder(PortForwarder&&) noexcept = default;
PortForwarder& PortForwarder::operator=(PortForwarder&& other) noexcept {
  if (this != &other) {
    if (state_) release_untaken();
    state_ = std::move(other.state_);
  }
  return *this;
}
PortForwarder::~PortForwarder() {
  if (state_) release_untaken();
}

void PortForwarder::release_untaken() {
  for (detail::ForwardPort& port : state_->ports) {
    if (!port.taken) {
      port.taken = true;
      state_->shut_write(port);
    }
  }
}

std::optional<PortStream> PortForwarder::take_stream(std::uint16_t number) {
  for (std::size_t i = 0; i < state_->ports.size(); ++i) {
    detail::ForwardPort& port = state_->ports[i];
    if (port.number != number || port.taken) continue;
    port.taken = true;
    return PortStream(state_, i);
  }
  return std::nullopt;
}

std::optional<std::string> PortForwarder::error_text(std::uint16_t number) const {
  for (const detail::ForwardPort& port : state_->ports) {
    if (port.number == number) return port.error;
  }
  return std::nullopt;
}

net::awaitable<Result<void>> PortForwarder::join() {
  release_untaken();
  while (!state_->ended) co_await state_->changed.wait();
  co_return state_->outcome;
}

Result<Request> port_forward_request(std::string_view pods_path, std::string_view pod,
                                     const std::vector<std::uint16_t>& ports) {
  if (ports.empty()) return client_error("port forward: no ports given");
  if (ports.size() > kMaxPorts) return client_error("port forward: more than 128 ports");
  std::vector<std::uint16_t> sorted = ports;
  std::sort(sorted.begin(), sorted.end());
  if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
    return client_error("port forward: a port is given twice");
  auto segment = checked_segment(pod);
  if (!segment) return segment.error();
  std::string list;
  for (std::uint16_t port : ports) list += (list.empty() ? "" : ",") + std::to_string(port);
  Request request;
  request.path = std::string(pods_path) + "/" + std::string(*segment) + "/portforward";
  request.query.add("ports", list);
  return request;
}

net::awaitable<Result<PortForwarder>> port_forward(const Client& client, std::string_view pods_path,
                                                   std::string_view pod, std::vector<std::uint16_t> ports) {
  auto request = port_forward_request(pods_path, pod, ports);
  if (!request) co_return request.error();
  auto socket = co_await client.websocket(std::move(*request), channel_protocols());
  if (!socket) co_return socket.error();
  auto executor = co_await net::this_coro::executor;
  auto state = std::make_shared<ForwardState>(std::move(*socket), executor);
  state->ports.resize(ports.size());
  for (std::size_t i = 0; i < ports.size(); ++i) state->ports[i].number = ports[i];
  net::co_spawn(executor, run_connection(state),
                [state](std::exception_ptr error) { end_connection(*state, std::move(error)); });
  co_return PortForwarder(std::move(state));
}

}  // namespace qm::kube
