#pragma once
// A websocket to the API server (exec and port-forward streams): the same TLS, credentials and proxy as the
// client's requests, over a connection of its own.
#include <boost/asio/awaitable.hpp>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"

namespace qm::kube {

// The channel subprotocols of exec and port-forward streams, offered in this order of preference.
inline constexpr std::string_view channel_protocol_v5 = "v5.channel.k8s.io";
inline constexpr std::string_view channel_protocol_v4 = "v4.channel.k8s.io";
inline std::vector<std::string> channel_protocols() {
  return {std::string(channel_protocol_v5), std::string(channel_protocol_v4)};
}

namespace detail {
struct WebSocketState;
}

class WebSocket {
 public:
  explicit WebSocket(std::unique_ptr<detail::WebSocketState> state);
  WebSocket(WebSocket&&) noexcept;
  WebSocket& operator=(WebSocket&&) noexcept;
  ~WebSocket();

  // The subprotocol the server chose (empty when it chose none).
  const std::string& protocol() const;

  // The next message, binary or text, as bytes; absent once the server closed the websocket. No time-out: a
  // shell may stay silent for hours.
  [[nodiscard]] boost::asio::awaitable<Result<std::optional<std::string>>> read();
  // Sends one binary message; fails when the write cannot proceed for 295 s. At most one write at a time; one
  // read may run alongside it. Run the reader and the writer in one runtime task.
  [[nodiscard]] boost::asio::awaitable<Result<void>> write(std::string message);
  // Sends a close frame; errors are of no interest at that point.
  [[nodiscard]] boost::asio::awaitable<void> close();

 private:
  std::unique_ptr<detail::WebSocketState> state_;
};

}  // namespace qm::kube
