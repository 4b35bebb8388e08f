#pragma once
// Exec sessions: a shell (or a given command) in a container, attached over the exec subresource's websocket with
// a terminal. One task per session forwards the command's output to the page as "data" events and feeds it what
// the page sends: keystrokes and terminal sizes, through two unbounded channels whose senders sit in the session's
// registry entry (so that the main thread never waits for a session).
#include <boost/asio/awaitable.hpp>
#include <boost/json/value.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "error/result.hpp"
#include "kube/remote_command.hpp"
#include "kube/request.hpp"
#include "seam/host.hpp"
#include "streams/stream_registry.hpp"

namespace qm {

namespace rt {
template <class T>
class Mailbox;
}
namespace kube {
class Client;
}

// A sender of a session's keystrokes. The channel closes when the last sender goes.
class ExecInputSender {
 public:
  explicit ExecInputSender(std::shared_ptr<rt::Mailbox<std::string>> mailbox) : mailbox_(std::move(mailbox)) {}
  ExecInputSender(const ExecInputSender&) = delete;
  ExecInputSender& operator=(const ExecInputSender&) = delete;
  ~ExecInputSender();
  // Never waits; false (the bytes dropped) once the session has ended.
  bool send(std::string bytes);

 private:
  std::shared_ptr<rt::Mailbox<std::string>> mailbox_;
};

// The sender of a session's terminal sizes. The channel closes when it goes.
class ExecResizeSender {
 public:
  explicit ExecResizeSender(std::shared_ptr<rt::Mailbox<kube::TerminalSize>> mailbox) : mailbox_(std::move(mailbox)) {}
  ExecResizeSender(const ExecResizeSender&) = delete;
  ExecResizeSender& operator=(const ExecResizeSender&) = delete;
  ~ExecResizeSender();
  // Never waits; false once the session has ended.
  bool send(kube::TerminalSize size);

 private:
  std::shared_ptr<rt::Mailbox<kube::TerminalSize>> mailbox_;
};

namespace sessions {

// Starts bash when the container has it, else sh, with a terminal type that full-screen programs know.
inline constexpr std::array<std::string_view, 3> default_exec_command = {
    "/bin/sh", "-c",
    "export TERM=xterm-256color; if command -v bash >/dev/null 2>&1; then exec bash; else exec sh; fi"};

struct ExecOptions {
  bool stdin = true;
  bool stdout = true;
  bool stderr = false;
  bool tty = true;
  std::optional<std::string> container;
  std::vector<std::string> command;
};

// The options of a session: no command selects the default shell; an empty list stays empty.
ExecOptions exec_options(std::optional<std::string> container, std::optional<std::vector<std::string>> command);

// GET /api/v1/namespaces/{namespace}/pods/{pod}/exec?stdin=true&stdout=true&tty=true[&container=C](&command=X)*.
Result<kube::Request> exec_request(std::string_view namespace_name, std::string_view pod, const ExecOptions& options);

// Opens the websocket (offering v5, then v4) and attaches; the server's refusal as a client error.
[[nodiscard]] boost::asio::awaitable<Result<kube::AttachedProcess>> open_exec(const kube::Client& client,
                                                                              std::string_view namespace_name,
                                                                              std::string_view pod,
                                                                              const ExecOptions& options);

// The text of the "exit" event: none without a Status or for "Success", otherwise the Status's "message".
std::optional<std::string> exit_message(const std::optional<boost::json::value>& status);

// {"type":"data","data":[b0,b1,...]}: the bytes as numbers.
std::string data_event_json(std::string_view bytes);
// {"type":"exit","message":text-or-null}
std::string exit_event_json(const std::optional<std::string>& message);
// Hands the event to the page; false when the page's channel is closed.
bool send_exec_event(seam::Channel& page, std::string event_json);

// The receiving ends of a session's two channels. Releasing them makes later sends fail.
class ExecReceivers {
 public:
  ExecReceivers(std::shared_ptr<rt::Mailbox<std::string>> input,
                std::shared_ptr<rt::Mailbox<kube::TerminalSize>> resize);
  ExecReceivers(ExecReceivers&&) noexcept;
  ExecReceivers& operator=(ExecReceivers&&) = delete;
  ~ExecReceivers();
  // None once the channel is closed and empty.
  [[nodiscard]] boost::asio::awaitable<std::optional<std::string>> next_input();
  [[nodiscard]] boost::asio::awaitable<std::optional<kube::TerminalSize>> next_size();

 private:
  std::shared_ptr<rt::Mailbox<std::string>> input_;
  std::shared_ptr<rt::Mailbox<kube::TerminalSize>> resize_;
};

struct ExecChannels {
  std::shared_ptr<ExecInputSender> input;
  std::shared_ptr<ExecResizeSender> resize;
  ExecReceivers receivers;
};

// Both channels, with `first` already queued as the first size.
ExecChannels make_exec_channels(kube::TerminalSize first);

// Everything the session task owns. Members are released in reverse order: the channels' receivers, the input
// (which ends it on v5), the output, and last the rest of the process (which lets the connection close).
struct ExecSession {
  std::uint64_t id = 0;
  std::function<void()> on_end;  // the unregistration, when the session ends by itself
  std::shared_ptr<seam::Channel> page;
  kube::AttachedProcess process;
  std::optional<kube::ProcessStatus> status;
  std::optional<kube::TerminalSizeSink> sizes;
  kube::ProcessOutput output;
  kube::ProcessInput input;
  ExecReceivers receivers;
};

// Takes the parts of `process` into a session.
ExecSession make_exec_session(std::uint64_t id, std::function<void()> on_end, std::shared_ptr<seam::Channel> page,
                              kube::AttachedProcess process, ExecReceivers receivers);

// Output is read in pieces of at most this many bytes; each piece is one "data" event.
inline constexpr std::size_t exec_read_size = 16384;

// The session task: pumps output, input and sizes until the first of them finishes, then waits for the Status,
// sends "exit" and runs `on_end`. An aborted session sends nothing more and does not run `on_end`.
[[nodiscard]] boost::asio::awaitable<void> run_exec_session(ExecSession session);

// The command `exec_input`: queues the bytes for the session; false ("session closed") when there is no such
// session or it has ended. Never waits.
bool queue_exec_input(StreamRegistry& registry, std::uint64_t id, std::string data);
// The command `exec_resize`: queues the size for the session; an unknown or ended session is ignored.
void queue_exec_resize(StreamRegistry& registry, std::uint64_t id, kube::TerminalSize size);

}  // namespace sessions
}  // namespace qm
