// The ten commands that only touch local state: decoded, run and answered on the main thread.
#include <boost/json/value.hpp>

#include <cstdlib>

#include "app/commands.hpp"
#include "codec/json.hpp"
#include "platform/paths.hpp"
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

// A main-thread command whose body comes with a later part of the program: its arguments are decoded all the same.
void reject_pending(Call& call, ArgDecoder& args) {
  if (args.failed()) {
    call.answer.reject(args.rejection());
  } else {
    call.reject_not_available();
  }
}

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
  Settings settings = args.required("settings", settings_from_json);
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
  if (!call.state()) return;
  ArgDecoder args = call.args();
  std::uint64_t id = args.u64("id");
  if (args.failed()) return call.answer.reject(args.rejection());
  call.answer.resolve(qm::stream_stop(call.core, id));
}

void exec_input(Call& call) {
  if (!call.state()) return;
  ArgDecoder args = call.args();
  args.u64("id");
  args.text("data");
  reject_pending(call, args);
}

void exec_resize(Call& call) {
  if (!call.state()) return;
  ArgDecoder args = call.args();
  args.u64("id");
  args.u16("cols");
  args.u16("rows");
  reject_pending(call, args);
}

}  // namespace qm::app::commands
