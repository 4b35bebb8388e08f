#pragma once
// The user's folders that start-up and `environment` name.
#include <filesystem>
#include <optional>

namespace qm::app {

// $HOME when set and not empty, else the password database's home of the current user; nothing when neither exists.
std::optional<std::filesystem::path> home_folder();

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute path, else the home folder joined with
// ".config"; nothing when neither can be found.
std::optional<std::filesystem::path> config_home();

}  // namespace qm::app
