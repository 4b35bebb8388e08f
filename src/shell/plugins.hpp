#pragma once
// The plugin commands the page may call ("plugin:module|command"): application version, events, the link opener,
// the file dialog, the window's theme and dragging, the updater check and process restart. Everything else is
// refused.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/shell_interface.hpp"
#include "package/package.hpp"
#include "seam/host.hpp"
#include "shell/color_scheme.hpp"

typedef struct _GtkWindow GtkWindow;

namespace qm::shell {

class Bridge;

// Whether the link opener may open `url`: it starts with one of the scopes and holds no control character.
bool url_permitted(std::span<const std::string_view> scopes, std::string_view url);

class Plugins {
 public:
  // `enabled`: the plugins the application registered; the commands of the others are refused.
  Plugins(const package::Context& context, Bridge& bridge, std::vector<app::Plugin> enabled,
          std::vector<std::string> argv);

  // Main thread. The window the window commands and dialogs act on.
  void set_window(GtkWindow* window);

  // Main thread. Answers a plugin command of `page`; `args` is the JSON text of its arguments object.
  void invoke(std::string_view name, std::string_view args, std::unique_ptr<seam::Reply> reply, seam::PageId page);

 private:
  bool permitted(std::string_view name) const;
  // Starts the program's file again with the same arguments, then leaves through the normal shutdown.
  void restart(std::unique_ptr<seam::Reply> reply);

  const package::Context& context_;
  Bridge& bridge_;
  std::vector<app::Plugin> enabled_;
  std::vector<std::string> argv_;
  GtkWindow* window_ = nullptr;
  ColorScheme color_scheme_;
};

}  // namespace qm::shell
