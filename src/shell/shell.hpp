#pragma once
// The desktop shell: one GTK window "main" showing the embedded page, the bridge to native code and the plugin
// commands. It knows nothing of Kubernetes: the core reaches it only through app/host.hpp.
#include <functional>
#include <optional>
#include <string>

#include "app/host.hpp"
#include "package/package.hpp"

namespace qm::shell {

struct Handlers {
  // Called for every command the page invokes that is not a plugin command; returns false for a name that is
  // not the core's, which the shell then rejects.
  std::function<bool(app::Invocation&, app::Host&)> dispatch;
  // Called once on the main thread after the window is created and before any command is served; returns the
  // error text when the program cannot go on.
  std::function<std::optional<std::string>()> setup;
};

// The command-line flag that lets WebKitWebDriver drive the program (end-to-end tests only).
inline constexpr std::string_view automation_flag = "--automation";

// Builds the application context on its own thread with an 8 MiB stack; a thread that cannot start is fatal.
package::Context build_context_on_thread();

// Runs the shell on the main thread until the window is closed; returns the process's exit status.
int run(int argc, char** argv, const package::Context& context, Handlers handlers);

}  // namespace qm::shell
