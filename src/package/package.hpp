#pragma once
// The application package: the fixed configuration the window shell is given at start-up.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "package/embedded_assets.hpp"
#include "update/service.hpp"

namespace qm::package {

struct WindowConfig {
  std::string label;
  std::string title;
  int width = 0;
  int height = 0;
  int min_width = 0;
  int min_height = 0;
};

struct Context {
  std::string product_name;
  std::string version;
  std::string identifier;  // names the application's data folders
  std::string description;
  // The page's origin; local storage is keyed by it, so the scheme never changes.
  std::string scheme;
  std::string origin;
  WindowConfig window;
  // The content security policy served with every HTML file, script hashes included.
  std::string content_security_policy;
  std::span<const EmbeddedFile> files;
  // The shell and plugin commands the page may call ("plugin:module|command").
  std::span<const std::string_view> permitted_commands;
  // The URL prefixes the link opener may open.
  std::span<const std::string_view> opener_scopes;
  // The update service the updater plugin asks; none in a build without one.
  std::optional<update::ServiceConfig> update_service;
};

// Builds the context from the constant configuration and the embedded files.
Context build_context();

// The policy text with the given script source expressions added to its script sources.
std::string content_security_policy(std::span<const std::string_view> script_hashes);

}  // namespace qm::package
