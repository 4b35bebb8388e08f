// The task commands that change an object in one step: scale, rollout restart, cordon, suspend and delete. Each
// answers null once the cluster accepted the change.
#include <chrono>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "app/object_arguments.hpp"
#include "commands/object_actions.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

net::awaitable<void> scale(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  std::int32_t replicas = args.i32("replicas");
  // This check must stand before the patch: after a failed decode the address or the replica count
  // may be incomplete, and the change would go to the cluster with it.
  if (call.rejected(args)) co_return;
  // The patch yields no value, so the overload of `reply` for `Result<void>` answers null.
  call.reply(co_await patch_object(state->clients, std::move(address), scale_patch(replicas)));
}

net::awaitable<void> rollout_restart(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  if (call.rejected(args)) co_return;
  // The patch carries the current wall-clock time. A restart works by changing the object, so each
  // request needs a time of its own rather than a constant.
  auto patch = restart_patch(restart_time_text(std::chrono::system_clock::now()));
  call.reply(co_await patch_object(state->clients, std::move(address), std::move(patch)));
}

net::awaitable<void> set_cordon(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string name = args.text("name");
  bool cordon = args.boolean("cordon");
  if (call.rejected(args)) co_return;
  // Nodes belong to no namespace in Kubernetes, hence the empty optional. The kind is fixed here,
  // so the page sends only the context and the name.
  ObjectAddress node{std::move(context), node_kind(), std::nullopt, std::move(name)};
  call.reply(co_await patch_object(state->clients, std::move(node), cordon_patch(cordon)));
}

net::awaitable<void> suspend_cronjob(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string name = args.text("name");
  bool suspend = args.boolean("suspend");
  if (call.rejected(args)) co_return;
  // A CronJob lives in a namespace, so that argument is required here, where `object_address`
  // would accept its absence.
  ObjectAddress cron_job{std::move(context), cron_job_kind(), std::move(namespace_name), std::move(name)};
  // One command covers both directions: true suspends the job and false lets it run again.
  call.reply(co_await patch_object(state->clients, std::move(cron_job), suspend_patch(suspend)));
}

net::awaitable<void> delete_object(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  // Force has to be asked for: leaving the argument out gives an ordinary delete.
  bool force = args.optional_boolean("force").value_or(false);
  if (call.rejected(args)) co_return;
  call.reply(co_await delete_from_cluster(state->clients, std::move(address), force));
}

}  // namespace qm::app::commands
