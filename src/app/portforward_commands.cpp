// The command that starts a port forward; the forward then lives in the stream registry until it is stopped or
// its listener fails.
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "sessions/port_forward.hpp"

namespace qm::app::commands {

boost::asio::awaitable<void> portforward_start(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  // Braced initialisation decodes the arguments in this order, as the page's rejections name the first bad one.
  PortForwardRequest request{args.text("context"), args.text("namespace"), args.text("kind"),
                             args.text("name"),    args.u16("port"),       args.optional_u16("localPort")};
  if (call.rejected(args)) co_return;
  call.reply(co_await start_port_forward(state->clients, state->streams, std::move(request)), serialize_forward_record);
}

}  // namespace qm::app::commands
