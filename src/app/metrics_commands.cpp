// The task commands of metrics: node usage, pod usage and one pod's history.
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "metrics/usage_json.hpp"
#include "metrics/usage_reports.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

// The three metrics commands share the client pool, the pod specs and the usage history in the
// managed state, so they work from common data instead of each keeping its own.
net::awaitable<void> node_usage(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (call.rejected(args)) co_return;
  // The clocks are handed in with each call, which leaves the report code free of any direct
  // choice of time source.
  call.reply(co_await metrics::report_node_usage(state->clients, state->pod_specs, state->usage_history,
                                                 std::move(context), metrics::real_metrics_clocks()),
             metrics::node_usage_json);
}

net::awaitable<void> pod_usage(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  // An absent namespace is no decoding error: the empty optional travels on to the report, which
  // receives it as no namespace given.
  std::optional<std::string> namespace_name = args.optional_text("namespace");
  if (call.rejected(args)) co_return;
  call.reply(
      co_await metrics::report_pod_usage(state->clients, state->pod_specs, state->usage_history, std::move(context),
                                         std::move(namespace_name), metrics::real_metrics_clocks()),
      metrics::pod_usage_json);
}

// One pod is named in full here, so the namespace is required, unlike in `pod_usage`. All four
// arguments must decode before a report is started.
net::awaitable<void> pod_history(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string name = args.text("name");
  std::int64_t seconds = args.i64("seconds");
  if (call.rejected(args)) co_return;
  // The strings are moved because this frame has no further use for them, while `seconds` is a
  // plain number and is copied.
  call.reply(co_await metrics::report_pod_history(state->clients, state->pod_specs, state->usage_history,
                                                  std::move(context), std::move(namespace_name), std::move(name),
                                                  seconds, metrics::real_metrics_clocks()),
             metrics::pod_history_json);
}

}  // namespace qm::app::commands
