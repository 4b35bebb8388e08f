#pragma once
#include <string_view>

#include "app/core.hpp"
#include "seam/host.hpp"

namespace qm::app {

// The command handler: runs the command that `invocation` names. Main-thread commands are decoded, run and answered
// before it returns; task commands move into a task of the runtime and are answered there. Returns false, leaving
// the invocation untouched, when the name is not one of the thirty commands.
bool dispatch_command(Core& core, seam::Invocation& invocation);

// The updater plugin's commands ("plugin:updater|check", "plugin:updater|download_and_install"), which the shell
// forwards once it has checked their permission; they run on the runtime. Returns false for any other name.
bool dispatch_updater_command(Core& core, seam::Invocation& invocation);

// Whether `name` is one of the thirty commands (exact bytes: no case folding, trimming or prefixes).
bool is_command(std::string_view name);

}  // namespace qm::app
