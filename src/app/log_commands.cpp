// The command that opens a logs view: one log stream per view the page shows.
#include <boost/asio/this_coro.hpp>

#include "app/commands.hpp"
#include "runtime/clock.hpp"
#include "sessions/log_request.hpp"
#include "sessions/log_stream.hpp"
#include "state/app_state.hpp"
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
  if (args.failed()) co_return call.answer.reject(args.rejection());

  auto client = co_await client_for_context(*state, std::move(context));
  if (!client) co_return call.answer.reject(display_app_error(client.error()));
  auto options = sessions::log_options(std::move(container), tail_lines, previous, timestamps);
  auto request = sessions::log_request(namespace_name, pod, options);
  if (!request) co_return call.answer.reject(display_app_error(request.error()));
  // The server has accepted the request once its answer's head is in; a refusal is the call's answer.
  auto body = co_await client->stream(std::move(*request));
  if (!body) co_return call.answer.reject(display_app_error(body.error()));

  const std::uint64_t id = take_stream_id(*state);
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
