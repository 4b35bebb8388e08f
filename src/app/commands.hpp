/*
 * Declares one function per command in two shapes, and the shape decides where a command runs. A
 * body taking `Call&` borrows a Call that lives in the dispatcher's frame, so it must answer
 * before it returns and must not keep the reference. A body taking `Call` by value is a coroutine:
 * the call moves into its frame, so the payload and the answer survive each suspension. A new
 * command needs a declaration here and a row in the dispatch table, whose asserted size changes
 * with it.
 */
#pragma once
// The bodies behind the command table. Main-thread bodies decode, run and answer before they return; task bodies
// run on the runtime and answer when they finish.
#include <boost/asio/awaitable.hpp>

#include "app/call.hpp"

namespace qm::app::commands {

void environment(Call& call);
void get_settings(Call& call);
void update_settings(Call& call);
void grant_access(Call& call);
void list_contexts(Call& call);
void reload_contexts(Call& call);
void portforward_list(Call& call);
void stream_stop(Call& call);
void exec_input(Call& call);
void exec_resize(Call& call);

using TaskBody = boost::asio::awaitable<void> (*)(Call call);

boost::asio::awaitable<void> discover(Call call);
boost::asio::awaitable<void> list_namespaces(Call call);
boost::asio::awaitable<void> watch_start(Call call);
boost::asio::awaitable<void> logs_start(Call call);
boost::asio::awaitable<void> exec_start(Call call);
boost::asio::awaitable<void> portforward_start(Call call);
boost::asio::awaitable<void> get_object(Call call);
boost::asio::awaitable<void> get_yaml(Call call);
boost::asio::awaitable<void> replace_yaml(Call call);
boost::asio::awaitable<void> apply_manifest(Call call);
boost::asio::awaitable<void> scale(Call call);
boost::asio::awaitable<void> rollout_restart(Call call);
boost::asio::awaitable<void> set_cordon(Call call);
boost::asio::awaitable<void> suspend_cronjob(Call call);
boost::asio::awaitable<void> delete_object(Call call);
boost::asio::awaitable<void> cluster_issues(Call call);
boost::asio::awaitable<void> cluster_summary(Call call);
boost::asio::awaitable<void> node_usage(Call call);
boost::asio::awaitable<void> pod_usage(Call call);
boost::asio::awaitable<void> pod_history(Call call);

}  // namespace qm::app::commands
