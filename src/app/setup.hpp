#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/core.hpp"
#include "error/result.hpp"

namespace qm::app {

// The application identifier; the application-data folder is named for it.
inline constexpr std::string_view app_identifier = "com.quillmarsh.app";

// The settings file: `config_home` (the user's configuration folder) joined with the identifier and
// "settings.json". Only computed: nothing is created.
std::filesystem::path settings_path_in(const std::filesystem::path& config_home);

// The set-up step, given the user's configuration folder as resolved: builds the one `AppState` from the settings
// file and the kubeconfigs and registers it (and `host`) with `core`; from then on commands are served. Returns the
// error text when the folder could not be resolved; nothing is registered then.
std::optional<std::string> setup(Core& core, seam::Host& host, const Result<std::filesystem::path>& config_home);

// "Failed to setup app: error encountered during setup hook: {error}".
std::string setup_failure_message(std::string_view error);

// The hook the shell runs: `setup`, or the end of the process with the failure message.
void run_setup_hook(Core& core, seam::Host& host, const Result<std::filesystem::path>& config_home);

}  // namespace qm::app
