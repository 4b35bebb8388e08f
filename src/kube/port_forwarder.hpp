#pragma once
// Port forwarding to a pod over one websocket. Each requested port gets an in-memory byte stream to and from the
// pod; the forwarder's connection task runs the websocket: port i has data channel 2i and error channel 2i+1, the
// server opens each with the port number (two bytes, little-endian), and every message starts with its channel.
//
// The streams, the forwarder and its connection task all live on the event loop of the task that called
// port_forward(): use them from that task only.
#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "kube/request.hpp"

namespace qm::kube {

class Client;

namespace detail {
struct ForwardState;
}

// Each direction holds at most this much before its writer waits.
inline constexpr std::size_t port_stream_buffer_limit = std::size_t{1} << 20;

// The byte stream of one forwarded port. Dropping it shuts down both directions.
class PortStream {
 public:
  PortStream(PortStream&&) noexcept;
  PortStream& operator=(PortStream&&) noexcept;
  ~PortStream();

  // Up to `buffer.size()` bytes from the pod; 0 once the stream has ended (the server closed, the connection
  // task ended, or writing was shut down), after the bytes that had arrived before.
  [[nodiscard]] boost::asio::awaitable<Result<std::size_t>> read(std::span<char> buffer);
  // Queues every byte for the pod, waiting while the queue is full; fails once writing was shut down or the
  // connection task has ended.
  [[nodiscard]] boost::asio::awaitable<Result<void>> write(std::string_view bytes);
  // No more bytes for the pod. The reading side ends with it: a forwarded connection cannot stay half-open.
  void shutdown_write();

 private:
  friend class PortForwarder;
  PortStream(std::shared_ptr<detail::ForwardState> state, std::size_t index);
  void release();
  std::shared_ptr<detail::ForwardState> state_;
  std::size_t index_ = 0;
};

class PortForwarder {
 public:
  PortForwarder(PortForwarder&&) noexcept;
  PortForwarder& operator=(PortForwarder&&) noexcept;
  // Releases the streams not taken; the connection task then closes the websocket and ends by itself.
  ~PortForwarder();

  // The stream of `port`, once; none when the port was not requested or its stream was taken already.
  std::optional<PortStream> take_stream(std::uint16_t port);
  // The error text the server sent for `port`, if any. Kept, never acted upon.
  std::optional<std::string> error_text(std::uint16_t port) const;
  // Releases every stream not taken, waits until the connection task has ended and gives its outcome.
  [[nodiscard]] boost::asio::awaitable<Result<void>> join();

 private:
  friend boost::asio::awaitable<Result<PortForwarder>> port_forward(const Client&, std::string_view, std::string_view,
                                                                    std::vector<std::uint16_t>);
  explicit PortForwarder(std::shared_ptr<detail::ForwardState> state);
  void release_untaken();
  std::shared_ptr<detail::ForwardState> state_;
};

// GET {pods_path}/{pod}/portforward?ports=P1,P2: the ports in decimal, joined with ",". Refused when the list is
// empty, longer than 128 or names a port twice, or when the pod name is no valid path segment.
Result<Request> port_forward_request(std::string_view pods_path, std::string_view pod,
                                     const std::vector<std::uint16_t>& ports);

// Opens the websocket (offering "v5.channel.k8s.io", then "v4.channel.k8s.io") and starts the connection task.
// `pods_path` is the pods collection of the namespace, "/api/v1/namespaces/{namespace}/pods".
[[nodiscard]] boost::asio::awaitable<Result<PortForwarder>> port_forward(const Client& client,
                                                                         std::string_view pods_path,
                                                                         std::string_view pod,
                                                                         std::vector<std::uint16_t> ports);

}  // namespace qm::kube
