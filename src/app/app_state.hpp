#pragma once
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string_view>

#include "commands/discovery_cache.hpp"
#include "error/result.hpp"
#include "metrics/pod_resource_cache.hpp"
#include "metrics/usage_history.hpp"
#include "state/client_cache.hpp"
#include "state/kubeconfig.hpp"
#include "state/locked.hpp"
#include "state/settings.hpp"
#include "streams/stream_registry.hpp"

namespace qm {

// The one application state, built once before the first command and kept until the process ends. Each member
// has its own lock; no code holds two of them at once.
struct AppState {
  AppState(std::filesystem::path settings_path, Settings settings, KubeconfigLoad load);

  const std::filesystem::path settings_path;  // never changes
  SharedLocked<Settings> settings;            // the truth while running: the file is never read again
  SharedLocked<MergedKubeconfig> merged_kubeconfig;
  SharedLocked<ContextReport> context_report;
  // Every build works from a copy of the merged kubeconfig taken under its read lock.
  ClientCache clients{kubeconfig_client_builder([this] { return merged_kubeconfig.copy().config; })};
  // `reload_kubeconfigs` empties the discovery cache after the clients.
  DiscoveryCache discovery;
  StreamRegistry streams;
  // Kept for the process: neither a reload nor a forgotten client touches them.
  metrics::PodSpecCache pod_specs;
  metrics::UsageHistory usage_history;
};

// A settings file is read only when it is a regular file of at most this size.
inline constexpr std::size_t settings_max_bytes = 16 * 1024 * 1024;

// Reads the settings file (the defaults when it is missing or invalid in any way; nothing is reported and the
// file is left as it is), loads the kubeconfigs and builds the state. Never fails.
std::unique_ptr<AppState> load_app_state(std::filesystem::path settings_path);

// Writes the settings file atomically. Fails with "path contains invalid UTF-8 characters" when an extra
// kubeconfig path is not UTF-8, or with the I/O error that stopped the write.
Result<void> save_settings(const Settings& settings, const std::filesystem::path& path);

// Loads the kubeconfigs again with the current settings, replaces the merged kubeconfig and the report, empties
// the client and discovery caches, and returns the new report. Takes its locks one at a time.
ContextReport reload_kubeconfigs(AppState& state);

// Replaces all settings (fields missing from the caller's object already hold their defaults), saves them and
// reloads. A failed save is returned; the new settings stay in memory and nothing is reloaded.
Result<ContextReport> replace_settings(AppState& state, Settings settings);

// Appends `path` to the extra kubeconfigs, exactly as given, when it names a regular file (links followed) that
// is not listed yet; then saves and reloads as `replace_settings` does, even when nothing was added.
Result<ContextReport> add_extra_kubeconfig(AppState& state, std::string_view path);

}  // namespace qm
