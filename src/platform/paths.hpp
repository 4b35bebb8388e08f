#pragma once
// The user's home folder and the XDG base folders.
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "error/result.hpp"

namespace qm::platform {

// Where the folders come from. Tests replace both.
struct PathSources {
  std::function<std::optional<std::string>(const char* name)> env;  // an environment variable, if set
  std::function<std::optional<std::string>()> passwd_home;          // the password database's home, if any

  static PathSources process();
};

// $HOME when set and not empty, else the password database's home. "unknown path" when neither gives one.
Result<std::filesystem::path> home_dir(const PathSources& sources = PathSources::process());
// $XDG_CONFIG_HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME when set to an absolute path (others are ignored, as
// the XDG rules say), else ~/.config, ~/.local/share and ~/.cache.
Result<std::filesystem::path> config_dir(const PathSources& sources = PathSources::process());
Result<std::filesystem::path> data_dir(const PathSources& sources = PathSources::process());
Result<std::filesystem::path> cache_dir(const PathSources& sources = PathSources::process());

// A path as UTF-8 text for display; bytes that are not UTF-8 become U+FFFD.
std::string path_text(const std::filesystem::path& path);

}  // namespace qm::platform
