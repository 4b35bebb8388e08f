// The ten commands that only touch local state: decoded, run and answered on the main thread.
#include <boost/json/value.hpp>

#include <cstdlib>

#include "app/app_state.hpp"
#include "app/commands.hpp"
#include "codec/json.hpp"
#include "platform/paths.hpp"
#include "sessions/exec_session.hpp"
#include "streams/stream_control.hpp"

namespace qm::app::commands {

namespace json = boost::json;

namespace {

std::string report_json(const ContextReport& report) { return json_compact(context_report_json(report)); }

// What one `exec_input` may carry.
constexpr std::size_t exec_input_limit = 16u << 20;

}  // namespace

// The one main-thread command that does not ask for the managed state, so it can answer before the
// setup hook has registered one.
void environment(Call& call) {
  json::object info;
  // Only the presence of the variable counts; its value is not read.
  info["sandboxed"] = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
  // Only named: whether the folder exists does not matter.
  Result<std::filesystem::path> home = platform::home_dir();
  // A home folder that cannot be determined gives null in this field, and the call still resolves.
  info["kubeDir"] = home ? json::value(platform::path_text(*home / ".kube")) : json::value(nullptr);
  call.answer.resolve(json_compact(info));
}

void get_settings(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  // Serializes a copy of the settings, so the JSON is written from one snapshot.
  call.answer.resolve(json_compact(settings_json(state->settings.copy())));
}

void update_settings(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  Settings settings = args.record("settings", settings_from_json, settings_fields);
  if (call.rejected(args)) return;
  // Success answers with the context report rather than the settings, so the page gets the
  // contexts that go with its new settings without a second call.
  call.reply(replace_settings(*state, std::move(settings)), report_json);
}

void grant_access(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::string path = args.text("path");
  if (call.rejected(args)) return;
  // Answers like `update_settings`: the page receives a context report, or the error.
  call.reply(add_extra_kubeconfig(*state, path), report_json);
}

void list_contexts(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  // Reports what is already held and reads no kubeconfig again; `reload_contexts` is the command
  // for that.
  call.answer.resolve(report_json(state->context_report.copy()));
}

void reload_contexts(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  // The reload returns a plain report, not a Result, so this command has no error answer of its
  // own beyond the missing state.
  call.answer.resolve(report_json(reload_kubeconfigs(*state)));
}

void portforward_list(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  call.answer.resolve(forward_list_json(state->streams));
}

void stream_stop(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  if (call.rejected(args)) return;
  // The text returned by `stop_stream` goes out unchanged, so it has to be complete JSON already.
  call.answer.resolve(stop_stream(state->streams, id));
}

void exec_input(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  std::string data = args.text("data");
  if (call.rejected(args)) return;
  // A paste this large is a mistake; it would only sit in memory on its way to the terminal.
  if (data.size() > exec_input_limit) {
    // The size is that of the decoded text in bytes, not characters. The limit is 16 * 1048576 =
    // 16777216: input of exactly that size passes, and one byte more is rejected whole, with
    // nothing queued.
    return call.answer.reject("input too large: " + std::to_string(data.size()) + " bytes (at most " +
                              std::to_string(exec_input_limit) + ")");
  }
  // Queuing only hands the data over, so the null answer means that it was accepted for the
  // session, not that the shell has read it.
  if (!sessions::queue_exec_input(state->streams, id, std::move(data))) return call.answer.reject("session closed");
  call.answer.resolve("null");
}

void exec_resize(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  std::uint16_t cols = args.u16("cols");
  std::uint16_t rows = args.u16("rows");
  if (call.rejected(args)) return;
  // Unlike input, a resize answers null whatever became of it, so the page learns nothing here
  // about a session that has ended.
  sessions::queue_exec_resize(state->streams, id, kube::TerminalSize{cols, rows});
  call.answer.resolve("null");
}

}  // namespace qm::app::commands
