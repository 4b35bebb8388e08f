// The task commands of discovery: the kinds a context serves and its namespaces.
#include <boost/json/value_from.hpp>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "codec/json.hpp"
#include "commands/discovery.hpp"
#include "commands/namespaces.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

namespace {

template <class T>
std::string json_of(const T& value) {
  // The conversion goes through `value_from`, so T needs a conversion that Boost.JSON can find.
  return json_compact(boost::json::value_from(value));
}

}  // namespace

net::awaitable<void> discover(Call call) {
  std::shared_ptr<AppState> state = call.state();
  // The local shared_ptr stays in the coroutine frame, so the members handed on below outlive the
  // awaited call.
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  bool refresh = args.optional_boolean("refresh").value_or(false);
  if (call.rejected(args)) co_return;
  // A KindList is a handle to the kinds, so it is dereferenced to serialize the list itself. The
  // lambda runs only on success; an error is rejected inside `reply`.
  call.reply(co_await discover_kinds(state->clients, state->discovery, std::move(context), refresh),
             [](const KindList& kinds) { return json_of(*kinds); });
}

net::awaitable<void> list_namespaces(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (call.rejected(args)) co_return;
  // The namespaces are a plain vector of strings, so `json_of` serves directly as the writer, with
  // its type spelled out because `reply` cannot deduce it.
  call.reply(co_await fetch_namespaces(state->clients, state->context_report, std::move(context)),
             json_of<std::vector<std::string>>);
}

}  // namespace qm::app::commands
