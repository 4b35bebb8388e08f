#pragma once
// Scripts the shell puts into every page before the page's own code runs.
#include <string>
#include <string_view>

namespace qm::shell {

// The bridge object `window.__QM_IPC__`: invoke, callbacks, and delivery of page-bound notices.
extern const std::string_view bridge_script;
// Opens http, https, mailto and tel links meant for a new window in the system's handler instead.
extern const std::string_view link_opener_script;
// `window.__QM_UPDATER__`: whether this build has an update service (the settings' update row says when not).
std::string updater_script(bool has_service);

}  // namespace qm::shell
