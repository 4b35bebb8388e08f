// The task commands of metrics: node usage, pod usage and one pod's history.
#include "app/commands.hpp"
#include "metrics/usage_reports.hpp"
#include "state/app_state.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> node_usage(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto report = co_await metrics::node_usage(*state, std::move(context), metrics::real_metrics_clocks());
  if (!report) co_return call.answer.reject(display_app_error(report.error()));
  call.answer.resolve(metrics::node_usage_json(*report));
}

net::awaitable<void> pod_usage(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::optional<std::string> namespace_name = args.optional_text("namespace");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto report = co_await metrics::pod_usage(*state, std::move(context), std::move(namespace_name),
                                            metrics::real_metrics_clocks());
  if (!report) co_return call.answer.reject(display_app_error(report.error()));
  call.answer.resolve(metrics::pod_usage_json(*report));
}

net::awaitable<void> pod_history(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string name = args.text("name");
  std::int64_t seconds = args.i64("seconds");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto report = co_await metrics::pod_history(*state, std::move(context), std::move(namespace_name), std::move(name),
                                              seconds, metrics::real_metrics_clocks());
  if (!report) co_return call.answer.reject(display_app_error(report.error()));
  call.answer.resolve(metrics::pod_history_json(*report));
}

}  // namespace qm::app::commands
