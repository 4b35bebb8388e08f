#include "app/core.hpp"

#include "app/call.hpp"

namespace qm::app {

void Core::manage(std::shared_ptr<AppState> state) {
  std::shared_ptr<AppState> none;
  state_.compare_exchange_strong(none, std::move(state));
}

std::shared_ptr<AppState> Call::state() {
  std::shared_ptr<AppState> state = core.state();
  if (!state) {
    answer.reject("state not managed for field `state` on command `" + answer.command() +
                  "`. You must call `.manage()` before using this command");
  }
  return state;
}

}  // namespace qm::app
