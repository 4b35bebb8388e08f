// The task commands of cluster health: the summary (the reachability probe) and the list of issues.
#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "commands/cluster_issues.hpp"
#include "commands/cluster_summary.hpp"
#include "runtime/clock.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

// The steady clock is passed in as an argument, so the summary takes its time from the caller and
// is not disturbed by changes to the wall clock.
net::awaitable<void> cluster_summary(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (call.rejected(args)) co_return;
  call.reply(co_await summarize_cluster(state->clients, state->discovery, std::move(context), rt::steady_clock()),
             summary_json);
}

// Unlike the summary, this is given the stream registry instead of the discovery cache. As there,
// a failure rejects the call and `issues_json` is not run.
net::awaitable<void> cluster_issues(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  if (call.rejected(args)) co_return;
  call.reply(co_await list_cluster_issues(state->clients, state->streams, std::move(context), rt::steady_clock()),
             issues_json);
}

}  // namespace qm::app::commands
