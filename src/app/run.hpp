#pragma once
#include "app/shell.hpp"

namespace qm::app {

// The whole life of the program: records the launch instant, installs the TLS default, configures `shell` (its four
// plugins, the setup hook, the command handler), builds the application context on a thread with an 8 MiB stack and
// hands the main thread to the shell's event loop. Returns the loop's exit status when the window has been closed.
int run(Shell& shell);

}  // namespace qm::app
