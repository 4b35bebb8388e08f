#pragma once
// A remote command attached over a websocket (the exec subresource): the command's input, output, terminal size and
// final Status multiplexed as channels of binary messages, the first byte naming the channel.
//
//   0 input (to the server)   1 output   2 error output   3 the final Status (JSON)   4 terminal size (to the server)
//   255 on "v5.channel.k8s.io" only: 255,N closes the client's channel N; 255,0 says the input has ended
//
// Attaching starts the connection's task on the caller's loop; the parts it hands back are used by one task on that
// same loop. The connection ends when the server closes it; once every part has been released the client also
// ends the input (v5) and closes the websocket itself.
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qm::kube {

class WebSocket;

inline constexpr std::uint8_t stdin_channel = 0;
inline constexpr std::uint8_t stdout_channel = 1;
inline constexpr std::uint8_t stderr_channel = 2;
inline constexpr std::uint8_t status_channel = 3;
inline constexpr std::uint8_t resize_channel = 4;
inline constexpr std::uint8_t close_channel = 255;

struct TerminalSize {
  std::uint16_t cols = 0;
  std::uint16_t rows = 0;
  bool operator==(const TerminalSize&) const = default;
};

// One message of the protocol: the channel byte, then the payload.
std::string channel_message(std::uint8_t channel, std::string_view payload);
// The terminal-size message: channel 4 with {"Width":cols,"Height":rows}.
std::string resize_message(TerminalSize size);
// The v5 message that ends the input: 255, 0.
std::string input_end_message();

struct ChannelMessage {
  std::uint8_t channel = 0;
  std::string_view payload;
};
// An empty message carries no channel and is skipped.
std::optional<ChannelMessage> read_channel_message(std::string_view message);

// Input is sent in messages of at most this many bytes, so that one large paste never makes one huge message.
inline constexpr std::size_t input_message_limit = 64 * 1024;

namespace detail {
struct RemoteLink;
}

// The command's output (channels 1 and 2) as a byte stream. Releasing it discards any further output.
class ProcessOutput {
 public:
  explicit ProcessOutput(std::shared_ptr<detail::RemoteLink> link);
  ProcessOutput(ProcessOutput&&) noexcept;
  ProcessOutput& operator=(ProcessOutput&&) = delete;
  ~ProcessOutput();
  // Up to `buffer.size()` bytes of output; 0 once the output has ended (the connection ended).
  [[nodiscard]] boost::asio::awaitable<std::size_t> read_some(std::span<char> buffer);

 private:
  std::shared_ptr<detail::RemoteLink> link_;
  std::string pending_;  // the rest of a message longer than the last read
  std::size_t offset_ = 0;
};

// The command's input (channel 0). Releasing it ends the input (255,0) when the server speaks v5 and the connection
// is still open.
class ProcessInput {
 public:
  explicit ProcessInput(std::shared_ptr<detail::RemoteLink> link);
  ProcessInput(ProcessInput&&) noexcept;
  ProcessInput& operator=(ProcessInput&&) = delete;
  ~ProcessInput();
  // Queues all of `bytes` for the command; waits while much input is still unsent. False once the connection has
  // ended.
  [[nodiscard]] boost::asio::awaitable<bool> write(std::string_view bytes);

 private:
  std::shared_ptr<detail::RemoteLink> link_;
};

// The Status the server sends when the command has ended.
class ProcessStatus {
 public:
  explicit ProcessStatus(std::shared_ptr<detail::RemoteLink> link) : link_(std::move(link)) {}
  // Waits until the connection has ended; the Status, or none when the connection ended without one. Nobody reads
  // the output any more once this is awaited: what still arrives is discarded.
  [[nodiscard]] boost::asio::awaitable<std::optional<boost::json::value>> wait();

 private:
  std::shared_ptr<detail::RemoteLink> link_;
};

// Terminal sizes for the command (channel 4).
class TerminalSizeSink {
 public:
  explicit TerminalSizeSink(std::shared_ptr<detail::RemoteLink> link) : link_(std::move(link)) {}
  // Queues the size; false once the connection has ended.
  bool send(TerminalSize size);

 private:
  std::shared_ptr<detail::RemoteLink> link_;
};

// What attaching hands back. Each part is taken once; the rest (this object) keeps the connection going: releasing
// it, after the parts, lets the connection close.
class AttachedProcess {
 public:
  explicit AttachedProcess(std::shared_ptr<detail::RemoteLink> link, bool tty);
  AttachedProcess(AttachedProcess&&) noexcept;
  AttachedProcess& operator=(AttachedProcess&&) = delete;
  ~AttachedProcess();

  std::optional<ProcessOutput> take_output();
  std::optional<ProcessInput> take_input();
  std::optional<ProcessStatus> take_status();
  // Present only with a terminal.
  std::optional<TerminalSizeSink> take_size_sink();

 private:
  void release();
  std::shared_ptr<detail::RemoteLink> link_;
  bool output_ = true, input_ = true, status_ = true, sizes_;
};

// Starts the connection's task on the calling task's loop and hands back the process. `websocket` must have been
// opened with one of the two exec subprotocols.
[[nodiscard]] boost::asio::awaitable<AttachedProcess> attach_process(WebSocket websocket, bool tty);

}  // namespace qm::kube
