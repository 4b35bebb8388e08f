// The task commands of cluster health: the summary (the reachability probe) and the list of issues.
#include "app/commands.hpp"
#include "commands/cluster_issues.hpp"
#include "commands/cluster_summary.hpp"
#include "runtime/clock.hpp"
#include "state/app_state.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> cluster_summary(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto report = co_await summarize_cluster(*state, std::move(context), rt::steady_clock());
  if (!report) co_return call.answer.reject(display_app_error(report.error()));
  call.answer.resolve(summary_json(*report));
}

net::awaitable<void> cluster_issues(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto issues = co_await list_cluster_issues(*state, std::move(context), rt::steady_clock());
  if (!issues) co_return call.answer.reject(display_app_error(issues.error()));
  call.answer.resolve(issues_json(*issues));
}

}  // namespace qm::app::commands
