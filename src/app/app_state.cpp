/*
 * Builds the application state from the settings file and carries changes of the settings through
 * to what depends on them. A change is made in memory first, then written to the file, and then
 * the kubeconfigs are loaded again and the caches built on them are emptied. Both commands that
 * change settings end in the same save and reload step, which stops at a failed save.
 */
#include "app/app_state.hpp"

#include <sys/stat.h>

#include <string>

#include "state/file_io.hpp"
#include "state/path_equality.hpp"

namespace qm {
namespace fs = std::filesystem;

namespace {

Settings read_settings_file(const fs::path& path) {
  auto text = read_regular_file(path, settings_max_bytes);
  if (!text) return Settings{};
  return settings_from_file_text(*text).value_or(Settings{});
}

bool names_regular_file(std::string_view path) {
  // `c_str()` would end at an embedded NUL, so without this check "/a\0b" would be tested as "/a"
  // but listed in full.
  if (path.find('\0') != std::string_view::npos) return false;
  struct stat st {};
  return ::stat(std::string(path).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<ContextReport> save_and_reload(AppState& state) {
  auto saved =
      state.settings.read([&](const Settings& settings) { return save_settings(settings, state.settings_path); });
  // The read lock of the save is released by now; the reload takes it again for itself.
  if (!saved) return saved.error();
  return reload_kubeconfigs(state);
}

}  // namespace

AppState::AppState(fs::path settings_path, Settings settings, KubeconfigLoad load)
    : settings_path(std::move(settings_path)),
      settings(std::move(settings)),
      merged_kubeconfig(std::move(load.merged)),
      context_report(std::move(load.report)) {}

std::unique_ptr<AppState> load_app_state(fs::path settings_path) {
  Settings settings = read_settings_file(settings_path);
  // This must come before the settings are moved into the state on the next line.
  KubeconfigLoad load = load_kubeconfigs(settings);
  return std::make_unique<AppState>(std::move(settings_path), std::move(settings), std::move(load));
}

Result<void> save_settings(const Settings& settings, const fs::path& path) {
  auto text = settings_file_text(settings);
  if (!text) return AppError::io_message("path contains invalid UTF-8 characters");
  if (auto ec = write_file_atomically(path, *text)) return AppError::io(ec);
  return {};
}

ContextReport reload_kubeconfigs(AppState& state) {
  // The settings stay read-locked while the files are read, so that no save can interleave with the load.
  KubeconfigLoad load = state.settings.read([](const Settings& settings) { return load_kubeconfigs(settings); });
  state.merged_kubeconfig.replace(std::move(load.merged));
  // Copied, not moved, because the same report is returned below.
  state.context_report.replace(load.report);
  // Every later cluster command works from the new files; handles and lists already given out stay as they were.
  state.clients.clear();
  state.discovery.clear();
  return std::move(load.report);
}

Result<ContextReport> replace_settings(AppState& state, Settings settings) {
  state.settings.replace(std::move(settings));
  return save_and_reload(state);
}

Result<ContextReport> add_extra_kubeconfig(AppState& state, std::string_view path) {
  // The duplicate check and the append share one write lock, so two calls with the same path
  // cannot both add it.
  state.settings.write([&](Settings& settings) {
    if (!names_regular_file(path)) return;
    for (const auto& listed : settings.extra_kubeconfigs) {
      if (same_path(listed, path)) return;
    }
    settings.extra_kubeconfigs.emplace_back(path);
  });
  return save_and_reload(state);
}

}  // namespace qm
