// The ten commands that only touch local state: decoded, run and answered on the main thread.
#include <boost/json/value.hpp>

#include <cstdlib>

#include "app/commands.hpp"
#include "codec/json.hpp"
#include "platform/paths.hpp"
#include "sessions/exec_session.hpp"
#include "state/app_state.hpp"
#include "streams/stream_control.hpp"

namespace qm::app::commands {

namespace json = boost::json;

namespace {

void answer_report(Call& call, const ContextReport& report) {
  call.answer.resolve(json_compact(context_report_json(report)));
}

void answer_report(Call& call, const Result<ContextReport>& report) {
  if (report) {
    answer_report(call, *report);
  } else {
    call.answer.reject(display_app_error(report.error()));
  }
}

// What one `exec_input` may carry.
constexpr std::size_t exec_input_limit = 16u << 20;

}  // namespace

void environment(Call& call) {
  json::object info;
  info["sandboxed"] = std::getenv("APP_SANDBOX_CONTAINER_ID") != nullptr;
  // Only named: whether the folder exists does not matter.
  Result<std::filesystem::path> home = platform::home_dir();
  info["kubeDir"] = home ? json::value(platform::path_text(*home / ".kube")) : json::value(nullptr);
  call.answer.resolve(json_compact(info));
}

void get_settings(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  call.answer.resolve(json_compact(settings_json(state->settings.copy())));
}

void update_settings(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  Settings settings = args.record("settings", settings_from_json, settings_fields);
  if (args.failed()) return call.answer.reject(args.rejection());
  answer_report(call, qm::update_settings(*state, std::move(settings)));
}

void grant_access(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::string path = args.text("path");
  if (args.failed()) return call.answer.reject(args.rejection());
  answer_report(call, qm::grant_access(*state, path));
}

void list_contexts(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  answer_report(call, state->context_report.copy());
}

void reload_contexts(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  answer_report(call, reload_kubeconfigs(*state));
}

void portforward_list(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  call.answer.resolve(qm::portforward_list(*state));
}

void stream_stop(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  if (args.failed()) return call.answer.reject(args.rejection());
  call.answer.resolve(qm::stream_stop(state->streams, id));
}

void exec_input(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  std::string data = args.text("data");
  if (args.failed()) return call.answer.reject(args.rejection());
  // A paste this large is a mistake; it would only sit in memory on its way to the terminal.
  if (data.size() > exec_input_limit) {
    return call.answer.reject("input too large: " + std::to_string(data.size()) + " bytes (at most " +
                              std::to_string(exec_input_limit) + ")");
  }
  if (!sessions::exec_input(state->streams, id, std::move(data))) return call.answer.reject("session closed");
  call.answer.resolve("null");
}

void exec_resize(Call& call) {
  std::shared_ptr<AppState> state = call.state();
  if (!state) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  std::uint16_t cols = args.u16("cols");
  std::uint16_t rows = args.u16("rows");
  if (args.failed()) return call.answer.reject(args.rejection());
  sessions::exec_resize(state->streams, id, kube::TerminalSize{cols, rows});
  call.answer.resolve("null");
}

}  // namespace qm::app::commands
