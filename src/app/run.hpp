#pragma once
#include <cstddef>
#include <functional>

#include "app/shell_interface.hpp"

namespace qm::app {

// The whole life of the program: records the launch instant, installs the TLS default, configures `shell` (its four
// plugins, the setup hook, the command handler), builds the application context on a thread with an 8 MiB stack and
// hands the main thread to the shell's event loop. Returns the loop's exit status when the window has been closed.
int run(Shell& shell);

namespace detail {
// The exit status when the application context cannot be built.
inline constexpr int context_failed_status = 101;

// Runs `job` on a new thread with a stack of `stack_bytes` named `name`, and waits for it. A thread that cannot be
// started ends the process with "unable to create thread with 8MiB stack"; an exception out of `job`, the failed
// build of the application context, ends it with "unable to build the application context" and
// `context_failed_status`.
void run_on_thread(std::size_t stack_bytes, const char* name, const std::function<void()>& job);
}  // namespace detail

}  // namespace qm::app
