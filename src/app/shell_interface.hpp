#pragma once
// What start-up needs of the desktop shell. The shell (src/shell) implements `Shell`; `run` configures it and hands
// it the main thread. Nothing here knows GTK, and nothing the shell sees knows Kubernetes.
#include <functional>
#include <memory>

#include "seam/host.hpp"

namespace qm::app {

// The shell plugins, registered in this order.
enum class Plugin { link_opener, dialogs, updater, process };

// The application context the package builds: window configuration, identifier, embedded front end. Only the shell
// reads it; the core just carries it from the context thread to `Shell::run`.
class AppContext {
 public:
  virtual ~AppContext() = default;
};

// Called once, on the main thread, when the event loop is ready and the window "main" exists. The shell delivers no
// command before it has returned. It does not return when set-up fails: the process ends with the failure text.
using SetupHook = std::function<void(seam::Host& host)>;

// Called on the main thread for every invocation whose name is not a plugin command. Returns false, leaving the
// invocation untouched, when the name is not a command; the shell then rejects it with "Command {} not found".
using CommandHandler = std::function<bool(seam::Invocation& invocation)>;

class Shell {
 public:
  virtual ~Shell() = default;
  virtual void add_plugin(Plugin plugin) = 0;
  virtual void set_setup_hook(SetupHook hook) = 0;
  virtual void set_command_handler(CommandHandler handler) = 0;
  // Builds the application context. Called on the context thread (8 MiB stack); a failure ends the process.
  virtual std::unique_ptr<AppContext> build_context() = 0;
  // Builds the application from the configuration and the context and runs the event loop on the calling (main)
  // thread until the window is closed; returns the exit status. A shell that cannot be built or started calls fatal.
  virtual int run(std::unique_ptr<AppContext> context) = 0;
};

}  // namespace qm::app
