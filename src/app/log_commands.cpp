// The command that opens a logs view: one log stream per view the page shows.
#include <boost/asio/this_coro.hpp>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "runtime/clock.hpp"
#include "sessions/log_request.hpp"
#include "sessions/log_stream.hpp"
#include "streams/stream_control.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> logs_start(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string pod = args.text("pod");
  std::optional<std::string> container = args.optional_text("container");
  std::optional<std::int64_t> tail_lines = args.optional_i64("tailLines");
  std::optional<bool> previous = args.optional_boolean("previous");
  std::optional<bool> timestamps = args.optional_boolean("timestamps");
  std::shared_ptr<seam::Channel> page = args.channel("onEvent");
  if (call.rejected(args)) co_return;

  auto client = co_await state->clients.client_for(std::move(context));
  if (!client) co_return call.answer.reject(display_app_error(client.error()));
  // A refusal of the server is the call's answer.
  const auto options = sessions::log_options(std::move(container), tail_lines, previous, timestamps);
  auto body = co_await sessions::open_log(*client, namespace_name, pod, options);
  if (!body) co_return call.answer.reject(display_app_error(body.error()));

  const std::uint64_t id = state->streams.take_id();
  StreamRegistry& registry = state->streams;
  // The stream stays on this loop: its connection was opened here, and reading it from another loop's thread
  // would hand every read from thread to thread (three times the cost of a long log).
  const net::any_io_executor here = co_await net::this_coro::executor;
  register_stream_on(registry, here, id, StreamEntry{{}, {}, nullptr, nullptr, page},
                     sessions::run_log_stream(std::move(*body), page, rt::steady_clock(),
                                              [&registry, id] { unregister_stream(registry, id); }));
  call.answer.resolve(std::to_string(id));
}

}  // namespace qm::app::commands
