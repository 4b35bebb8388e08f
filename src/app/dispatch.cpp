#include "app/dispatch.hpp"

#include <array>
#include <cstdint>

#include "app/commands.hpp"
#include "runtime/runtime.hpp"

namespace qm::app {

namespace {

namespace cmd = commands;

struct Command {
  std::string_view name;
  void (*main_thread)(Call& call);  // set for the commands that only touch local state
  cmd::TaskBody task;               // set for the commands that talk to a cluster
};

constexpr Command command_table[] = {
    {"environment", cmd::environment, nullptr},
    {"get_settings", cmd::get_settings, nullptr},
    {"update_settings", cmd::update_settings, nullptr},
    {"grant_access", cmd::grant_access, nullptr},
    {"list_contexts", cmd::list_contexts, nullptr},
    {"reload_contexts", cmd::reload_contexts, nullptr},
    {"portforward_list", cmd::portforward_list, nullptr},
    {"stream_stop", cmd::stream_stop, nullptr},
    {"exec_input", cmd::exec_input, nullptr},
    {"exec_resize", cmd::exec_resize, nullptr},
    {"discover", nullptr, cmd::discover},
    {"list_namespaces", nullptr, cmd::list_namespaces},
    {"watch_start", nullptr, cmd::watch_start},
    {"logs_start", nullptr, cmd::logs_start},
    {"exec_start", nullptr, cmd::exec_start},
    {"portforward_start", nullptr, cmd::portforward_start},
    {"get_object", nullptr, cmd::get_object},
    {"get_yaml", nullptr, cmd::get_yaml},
    {"replace_yaml", nullptr, cmd::replace_yaml},
    {"apply_manifest", nullptr, cmd::apply_manifest},
    {"delete_object", nullptr, cmd::delete_object},
    {"scale", nullptr, cmd::scale},
    {"rollout_restart", nullptr, cmd::rollout_restart},
    {"set_cordon", nullptr, cmd::set_cordon},
    {"suspend_cronjob", nullptr, cmd::suspend_cronjob},
    {"node_usage", nullptr, cmd::node_usage},
    {"pod_usage", nullptr, cmd::pod_usage},
    {"pod_history", nullptr, cmd::pod_history},
    {"cluster_issues", nullptr, cmd::cluster_issues},
    {"cluster_summary", nullptr, cmd::cluster_summary},
};

static_assert(std::size(command_table) == 30);

// The names grouped by their length in bytes (5 and 8 to 17), so that a lookup is one length test and at most six
// comparisons. A seventh name of one length fails the build here.
constexpr std::size_t max_name_length = 17;
constexpr std::size_t max_bucket_size = 6;

struct Bucket {
  std::array<std::uint8_t, max_bucket_size> members{};
  std::size_t size = 0;
};

constexpr auto buckets = [] {
  std::array<Bucket, max_name_length + 1> grouped{};
  for (std::size_t index = 0; index < std::size(command_table); ++index) {
    Bucket& bucket = grouped.at(command_table[index].name.size());
    bucket.members.at(bucket.size++) = static_cast<std::uint8_t>(index);
  }
  return grouped;
}();

const Command* find_command(std::string_view name) {
  if (name.size() >= buckets.size()) return nullptr;
  const Bucket& bucket = buckets[name.size()];
  for (std::size_t i = 0; i < bucket.size; ++i) {
    const Command& command = command_table[bucket.members[i]];
    if (command.name == name) return &command;
  }
  return nullptr;
}

}  // namespace

bool is_command(std::string_view name) { return find_command(name) != nullptr; }

bool dispatch_command(Core& core, seam::Invocation& invocation) {
  const Command* command = find_command(invocation.name);
  if (!command) return false;
  Call call{core, std::move(invocation.payload), invocation.bytes_payload,
            Answer(std::move(invocation.name), std::move(invocation.reply)), invocation.page};
  if (command->main_thread) {
    command->main_thread(call);
  } else {
    // Nothing of a task command is looked at here: a slow cluster never holds up the window.
    rt::spawn(command->task(std::move(call)));
  }
  return true;
}

}  // namespace qm::app
