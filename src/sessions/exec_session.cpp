/*
 * Runs a command in a pod over a websocket and relays it to a page channel. open_exec builds the
 * request and attaches to the process, make_exec_channels makes the mailboxes for input and
 * terminal sizes, and make_exec_session joins these with the page. run_exec_session then races
 * three pumps; once one returns, the exit event follows. Callers reach a running session through
 * the senders in its StreamRegistry entry, which queue without waiting.
 */
#include "sessions/exec_session.hpp"

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <exception>

#include "codec/json.hpp"
#include "kube/client.hpp"
#include "kube/errors.hpp"
#include "kube/websocket.hpp"
#include "runtime/mailbox.hpp"
#include "streams/page_room.hpp"

namespace qm {

namespace net = boost::asio;
using namespace net::experimental::awaitable_operators;

// Closing lets pump_input write what is still queued before it sees the end.
ExecInputSender::~ExecInputSender() { mailbox_->close(); }
bool ExecInputSender::send(std::string bytes) { return mailbox_->push(std::move(bytes)); }

ExecResizeSender::~ExecResizeSender() { mailbox_->close(); }
bool ExecResizeSender::send(kube::TerminalSize size) { return mailbox_->push(size); }

namespace sessions {

namespace {
std::size_t byte_size(const std::string& s) { return s.size(); }
}  // namespace

ExecOptions exec_options(std::optional<std::string> container, std::optional<std::vector<std::string>> command) {
  ExecOptions options;
  options.container = std::move(container);
  // Only a missing command gets the default; an empty list is kept and adds no `command` parameter
  // to the request.
  if (command) {
    options.command = std::move(*command);
  } else {
    options.command.assign(default_exec_command.begin(), default_exec_command.end());
  }
  return options;
}

Result<kube::Request> exec_request(std::string_view namespace_name, std::string_view pod, const ExecOptions& options) {
  auto path = kube::pod_subresource_path(namespace_name, pod, "exec");
  if (!path) return path.error();
  kube::Request request;
  request.path = std::move(*path);
  auto flag = [&](std::string_view key, bool on) {
    if (on) request.query.add(key, "true");
  };
  flag("stdin", options.stdin);
  flag("stdout", options.stdout);
  flag("stderr", options.stderr);
  flag("tty", options.tty);
  if (options.container) request.query.add("container", *options.container);
  // One parameter per word, in order: {"ls", "-l"} adds `command` twice, and a word with spaces
  // stays one argument.
  for (const auto& word : options.command) request.query.add("command", word);
  return request;
}

// The coroutine holds references and views, and reads `options.tty` after the socket is open, so
// the caller keeps the arguments alive until it completes.
net::awaitable<Result<kube::AttachedProcess>> open_exec(const kube::Client& client, std::string_view namespace_name,
                                                        std::string_view pod, const ExecOptions& options) {
  auto request = exec_request(namespace_name, pod, options);
  if (!request) co_return request.error();
  auto socket = co_await client.websocket(std::move(*request), kube::channel_protocols());
  if (!socket) co_return socket.error();
  co_return co_await kube::attach_process(std::move(*socket), options.tty);
}

// None does not prove success: a missing status, or a failure without a text `message`, gives none
// too. "Success" wins over a message that comes with it.
std::optional<std::string> exit_message(const std::optional<boost::json::value>& status) {
  if (!status || !status->is_object()) return std::nullopt;
  const auto& object = status->get_object();
  if (auto it = object.find("status");
      it != object.end() && it->value().is_string() && it->value().get_string() == "Success")
    return std::nullopt;
  if (auto it = object.find("message"); it != object.end() && it->value().is_string())
    return std::string(it->value().get_string());
  return std::nullopt;
}

std::string data_event_json(std::string_view bytes) {
  std::string out;
  // The wrapper takes 25 characters and n bytes take at most 3n digits and n - 1 commas, so 24 +
  // 4n holds the longest event for n >= 1.
  out.reserve(24 + bytes.size() * 4);
  out += R"({"type":"data","data":[)";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ',';
    const auto b = static_cast<unsigned char>(bytes[i]);
    // No leading zeros, which JSON forbids: 205 gives 2, then 205 / 10 % 10 = 0, then 5, while 7
    // gives only its last digit.
    if (b >= 100) out += static_cast<char>('0' + b / 100);
    if (b >= 10) out += static_cast<char>('0' + b / 10 % 10);
    out += static_cast<char>('0' + b % 10);
  }
  out += "]}";
  return out;
}

std::string exit_event_json(const std::optional<std::string>& message) {
  return R"({"type":"exit","message":)" +
         (message ? json_compact(boost::json::string(*message)) : std::string("null")) + "}";
}

// False tells pump_output to stop. A page that goes between the check and the send still gives
// true, and the channel drops the message.
bool send_exec_event(seam::Channel& page, std::string event_json) {
  if (page.closed()) return false;
  page.send(std::move(event_json));
  return true;
}

ExecReceivers::ExecReceivers(std::shared_ptr<rt::Mailbox<std::string>> input,
                             std::shared_ptr<rt::Mailbox<kube::TerminalSize>> resize)
    : input_(std::move(input)), resize_(std::move(resize)) {}
ExecReceivers::ExecReceivers(ExecReceivers&&) noexcept = default;
// A moved-from object holds null mailboxes and reports nothing; the final holder marks both
// receivers gone, so later sends return false.
ExecReceivers::~ExecReceivers() {
  if (input_) input_->receiver_gone();
  if (resize_) resize_->receiver_gone();
}

net::awaitable<std::optional<std::string>> ExecReceivers::next_input() { return input_->pop(); }
net::awaitable<std::optional<kube::TerminalSize>> ExecReceivers::next_size() { return resize_->pop(); }

ExecChannels make_exec_channels(kube::TerminalSize first) {
  auto input = std::make_shared<rt::Mailbox<std::string>>(&byte_size);
  auto resize = std::make_shared<rt::Mailbox<kube::TerminalSize>>();
  // Queued before any receiver runs, so the first size pump_sizes takes is the initial one.
  resize->push(first);
  return ExecChannels{std::make_shared<ExecInputSender>(input), std::make_shared<ExecResizeSender>(resize),
                      ExecReceivers(input, resize)};
}

ExecSession make_exec_session(std::uint64_t id, std::function<void()> on_end, std::shared_ptr<seam::Channel> page,
                              kube::AttachedProcess process, ExecReceivers receivers) {
  // Output and input are always there: the session asks for both.
  auto output = process.take_output();
  // Each part is taken out before `process` itself moves into the session. Status and sizes may be
  // absent and are tested before use.
  auto input = process.take_input();
  auto status = process.take_status();
  auto sizes = process.take_size_sink();
  return ExecSession{id,
                     std::move(on_end),
                     std::move(page),
                     std::move(process),
                     std::move(status),
                     std::move(sizes),
                     std::move(*output),
                     std::move(*input),
                     std::move(receivers)};
}

namespace {

// While the page is behind, no more output is taken: the command's writes wait in the connection.
net::awaitable<void> pump_output(ExecSession& session) {
  std::vector<char> buffer(exec_read_size);
  for (;;) {
    if (!co_await streams::wait_for_room(*session.page)) co_return;
    const std::size_t n = co_await session.output.read_some(buffer);
    if (n == 0) co_return;
    if (!send_exec_event(*session.page, data_event_json(std::string_view(buffer.data(), n)))) co_return;
  }
}

net::awaitable<void> pump_input(ExecSession& session) {
  for (;;) {
    auto bytes = co_await session.receivers.next_input();
    // None means the mailbox is closed and empty. Returning wins the race in run_exec_session, so
    // dropping the last input sender ends the whole session.
    if (!bytes) co_return;
    if (!co_await session.input.write(*bytes)) co_return;
  }
}

net::awaitable<void> pump_sizes(ExecSession& session) {
  for (;;) {
    auto size = co_await session.receivers.next_size();
    if (!size) co_return;
    // A size the command cannot take is of no consequence.
    if (session.sizes) session.sizes->send(*size);
  }
}

// Racing operations report an abort once per operation, bundled; the abort's own error is what ends a task quietly.
[[noreturn]] void rethrow_first(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const net::multiple_exceptions& bundle) {
    // `a || b || c` groups as `(a || b) || c`, so the first error of a bundle can be a bundle
    // itself. Other errors pass this handler unchanged.
    rethrow_first(bundle.first_exception());
  }
}

}  // namespace

net::awaitable<void> run_exec_session(ExecSession session) {
  try {
    // The first pump to return without an exception cancels the others, and the race waits until
    // they have ended, so none still uses `session` afterwards. A pump that throws does not stop
    // the rest; a bundle is thrown only when all fail.
    co_await (pump_output(session) || pump_input(session) || pump_sizes(session));
  } catch (const net::multiple_exceptions& bundle) {
    rethrow_first(bundle.first_exception());
  }
  std::optional<boost::json::value> status;
  if (session.status) status = co_await session.status->wait();
  // The page may be gone: then nobody reads the exit either.
  send_exec_event(*session.page, exit_event_json(exit_message(status)));
  // An exception from the race or the status wait, such as an abort, leaves before this point, so
  // `on_end` is not called then.
  if (session.on_end) session.on_end();
}

// The sender is copied out so that the send runs after with_entry and outlives a removal of the
// entry. True means queued, not yet written to the command.
bool queue_exec_input(StreamRegistry& registry, std::uint64_t id, std::string data) {
  std::shared_ptr<ExecInputSender> sender;
  registry.with_entry(id, [&](const StreamEntry& entry) { sender = entry.input; });
  return sender && sender->send(std::move(data));
}

// Best effort: a missing resize sender or a receiver that has gone loses the size, and the caller
// is not told.
void queue_exec_resize(StreamRegistry& registry, std::uint64_t id, kube::TerminalSize size) {
  registry.with_entry(id, [&](const StreamEntry& entry) {
    if (entry.resize) entry.resize->send(size);
  });
}

}  // namespace sessions
}  // namespace qm
