// The task commands of discovery: the kinds a context serves and its namespaces.
#include <boost/json/value_from.hpp>

#include "app/commands.hpp"
#include "codec/json.hpp"
#include "commands/discovery.hpp"
#include "commands/namespaces.hpp"
#include "state/app_state.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> discover(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  bool refresh = args.optional_boolean("refresh").value_or(false);
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto kinds = co_await discover_kinds(*state, std::move(context), refresh);
  if (!kinds) co_return call.answer.reject(display_app_error(kinds.error()));
  call.answer.resolve(json_compact(boost::json::value_from(**kinds)));
}

net::awaitable<void> list_namespaces(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto names = co_await qm::list_namespaces(*state, std::move(context));
  if (!names) co_return call.answer.reject(display_app_error(names.error()));
  call.answer.resolve(json_compact(boost::json::value_from(*names)));
}

}  // namespace qm::app::commands
