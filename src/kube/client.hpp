#pragma once
// The Kubernetes API client of one context: HTTPS to the API server (through a CONNECT proxy when configured),
// credentials on every request, one pool of keep-alive connections shared by every handle of the client.
// Handles are cheap copies; the connections go when the last handle goes.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "error/result.hpp"
#include "kube/config.hpp"
#include "kube/request.hpp"

namespace qm::rt {
class Clock;
}

namespace qm::kube {

class WebSocket;  // kube/websocket.hpp

namespace detail {
struct ClientCore;
struct StreamState;
}  // namespace detail

struct ClientOptions {
  // Bounds establishing a connection (DNS, TCP, proxy CONNECT and the TLS handshake together).
  std::chrono::steady_clock::duration connect_timeout = std::chrono::seconds(10);
  // The clock of the connect time-out; the system's steady clock when null.
  std::shared_ptr<rt::Clock> clock;
  // Where credential plugins are waited for; the runtime's blocking pool when null.
  std::optional<boost::asio::any_io_executor> blocking;
  // Limits of response bodies: a whole body, and one line of a streamed body.
  size_t body_limit = size_t{512} << 20;
  size_t line_limit = size_t{64} << 20;
};

// A response body read as it arrives, over a connection of its own. Memory stays bounded by the line limit: a
// line longer than it, or a body longer than the body limit, fails the read. No read time-out applies: a watch
// or a followed log may stay silent for as long as the server likes.
class BodyStream {
 public:
  BodyStream(BodyStream&&) noexcept;
  BodyStream& operator=(BodyStream&&) noexcept;
  ~BodyStream();

  unsigned status() const;
  // The body's size as the server announced it (Content-Length); none for a chunked or unannounced body.
  std::optional<std::uint64_t> content_length() const;
  // The next line without its line feed; the last line counts even without one. Absent at the end of the body.
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<std::string>>> next_line();
  // The next bytes of the body as they arrive (at most 64 KiB). Absent at the end of the body.
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<std::string>>> next_chunk();

 private:
  friend struct detail::ClientCore;
  explicit BodyStream(std::unique_ptr<detail::StreamState> state);
  std::unique_ptr<detail::StreamState> state_;
};

class Client {
 public:
  // The same client: copies of one handle, sharing its connections.
  friend bool operator==(const Client&, const Client&) = default;

  const ClientConfig& config() const;
  const std::string& default_namespace() const;

  // Sends the request and reads the whole answer, whatever its status.
  [[nodiscard]] boost::asio::awaitable<Result<Response>> send(Request request) const;
  // Sends the request; a 2xx answer gives its body, any other its status error.
  [[nodiscard]] boost::asio::awaitable<Result<std::string>> request(Request request) const;
  // Sends the request; a 2xx answer gives its body as a stream, any other its status error.
  [[nodiscard]] boost::asio::awaitable<Result<BodyStream>> stream(Request request) const;
  // As `request`, with the body handed out as it arrives (`next_chunk`): its failures are those of `request`, not a
  // stream's, so that a caller can read an answer while it comes and fail just as if it had read it whole.
  [[nodiscard]] boost::asio::awaitable<Result<BodyStream>> body(Request request) const;
  // Opens a websocket (exec, port-forward) offering `protocols` in order of preference; a refused upgrade gives
  // the server's Status when it sent one.
  [[nodiscard]] boost::asio::awaitable<Result<WebSocket>> websocket(Request request,
                                                                    std::vector<std::string> protocols) const;

 private:
  friend Result<Client> build_client(ClientConfig config, ClientOptions options);
  explicit Client(std::shared_ptr<detail::ClientCore> core) : core_(std::move(core)) {}
  std::shared_ptr<detail::ClientCore> core_;
};

// Builds the client of a configuration. Sends nothing: the server is first contacted by the first request.
Result<Client> build_client(ClientConfig config, ClientOptions options = {});

}  // namespace qm::kube
