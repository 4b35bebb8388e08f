// The command that opens a shell in a container: the connection first, then the stream id, the session task and
// its registry entry.
#include <boost/asio/this_coro.hpp>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "kube/client.hpp"
#include "sessions/exec_session.hpp"
#include "streams/stream_control.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> exec_start(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string pod = args.text("pod");
  std::optional<std::string> container = args.optional_text("container");
  std::optional<std::vector<std::string>> command = args.optional_texts("command");
  const std::uint16_t cols = args.u16("cols");
  const std::uint16_t rows = args.u16("rows");
  std::shared_ptr<seam::Channel> page = args.channel("onEvent");
  // One check after the last argument covers them all, since the decoder remembers a failure. It
  // has to come before the first connection, which would otherwise be opened with unusable
  // arguments.
  if (call.rejected(args)) co_return;

  auto client = co_await state->clients.client_for(std::move(context));
  if (!client) co_return call.answer.reject(display_app_error(client.error()));
  const auto options = sessions::exec_options(std::move(container), std::move(command));
  auto process = co_await sessions::open_exec(*client, namespace_name, pod, options);
  if (!process) co_return call.answer.reject(display_app_error(process.error()));

  auto channels = sessions::make_exec_channels(kube::TerminalSize{cols, rows});
  // The id is taken only after the connection is open, so a failed attempt uses up no id and
  // leaves nothing to unregister.
  const std::uint64_t id = state->streams.take_id();
  StreamRegistry& registry = state->streams;
  // The receiving ends of the channels go into the session, while the sending ends go into the
  // registry entry below. The page channel is passed without a move because the entry needs it
  // too.
  auto session = sessions::make_exec_session(
      id, [&registry, id] { unregister_stream(registry, id); }, page, std::move(*process),
      std::move(channels.receivers));
  // The session stays on this loop: its connection was opened here.
  const net::any_io_executor here = co_await net::this_coro::executor;
  // The entry's input and resize senders are how later `exec_input` and `exec_resize` calls, which
  // know only the id, reach this session.
  register_stream_on(registry, here, id,
                     StreamEntry{{}, {}, std::move(channels.input), std::move(channels.resize), std::move(page)},
                     sessions::run_exec_session(std::move(session)));
  // Answering comes after registration, so the page cannot send input for an id that the registry
  // has not been given yet.
  call.answer.resolve(std::to_string(id));
}

}  // namespace qm::app::commands
