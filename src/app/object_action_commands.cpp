// The task commands that change an object in one step: scale, rollout restart, cordon, suspend and delete. Each
// answers null once the cluster accepted the change.
#include <chrono>

#include "app/commands.hpp"
#include "app/object_arguments.hpp"
#include "commands/object_actions.hpp"
#include "state/app_state.hpp"

namespace qm::app::commands {

namespace net = boost::asio;

namespace {

void answer(Call& call, const Result<void>& done) {
  if (done) {
    call.answer.resolve("null");
  } else {
    call.answer.reject(display_app_error(done.error()));
  }
}

}  // namespace

net::awaitable<void> scale(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  std::int32_t replicas = args.i32("replicas");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  answer(call, co_await patch_object(*state, std::move(address), scale_patch(replicas)));
}

net::awaitable<void> rollout_restart(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  if (args.failed()) co_return call.answer.reject(args.rejection());
  auto patch = restart_patch(restart_time_text(std::chrono::system_clock::now()));
  answer(call, co_await patch_object(*state, std::move(address), std::move(patch)));
}

net::awaitable<void> set_cordon(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string name = args.text("name");
  bool cordon = args.boolean("cordon");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  ObjectAddress node{std::move(context), node_kind(), std::nullopt, std::move(name)};
  answer(call, co_await patch_object(*state, std::move(node), cordon_patch(cordon)));
}

net::awaitable<void> suspend_cronjob(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  std::string context = args.text("context");
  std::string namespace_name = args.text("namespace");
  std::string name = args.text("name");
  bool suspend = args.boolean("suspend");
  if (args.failed()) co_return call.answer.reject(args.rejection());
  ObjectAddress cron_job{std::move(context), cron_job_kind(), std::move(namespace_name), std::move(name)};
  answer(call, co_await patch_object(*state, std::move(cron_job), suspend_patch(suspend)));
}

net::awaitable<void> delete_object(Call call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) co_return;
  ArgDecoder args = call.args();
  ObjectAddress address = object_address(args);
  bool force = args.optional_boolean("force").value_or(false);
  if (args.failed()) co_return call.answer.reject(args.rejection());
  answer(call, co_await qm::delete_object(*state, std::move(address), force));
}

}  // namespace qm::app::commands
