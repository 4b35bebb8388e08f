#include "app/setup.hpp"

#include "app/app_state.hpp"
#include "error/fatal.hpp"
#include "streams/stream_control.hpp"

namespace qm::app {

std::filesystem::path settings_path_in(const std::filesystem::path& config_home) {
  return config_home / app_identifier / "settings.json";
}

std::optional<std::string> setup(Core& core, seam::Host& host, const Result<std::filesystem::path>& config_home) {
  // The one way set-up fails: no folder for the settings can be named.
  if (!config_home) return std::string("unknown path");
  core.attach_host(host);
  std::shared_ptr<AppState> state = load_app_state(settings_path_in(*config_home));
  state->streams.attach_host(host);
  // Registered last: a command sees either no state or the complete one.
  core.manage(std::move(state));
  std::shared_ptr<AppState> managed = core.state();
  // The registry lives as long as the state that holds it.
  stop_streams_when_their_page_goes(host, std::shared_ptr<StreamRegistry>(managed, &managed->streams));
  return std::nullopt;
}

std::string setup_failure_message(std::string_view error) {
  return "Failed to setup app: error encountered during setup hook: " + std::string(error);
}

void run_setup_hook(Core& core, seam::Host& host, const Result<std::filesystem::path>& config_home) {
  if (std::optional<std::string> error = setup(core, host, config_home)) fatal(setup_failure_message(*error));
}

}  // namespace qm::app
