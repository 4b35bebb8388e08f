/*
 * Keeps the managed state to one registration and gives command bodies their early exits.
 * `state()` and `rejected()` answer the call themselves, so a body that gets null or true must
 * return without answering again.
 */
#include "app/core.hpp"

#include "app/call.hpp"

namespace qm::app {

void Core::manage(std::shared_ptr<AppState> state) {
  std::shared_ptr<AppState> none;
  // The exchange succeeds only while the stored pointer is null, so of two racing callers exactly
  // one registers its state.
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

bool Call::rejected(const ArgDecoder& args) {
  if (args.failed()) answer.reject(args.rejection());
  return args.failed();
}

void Call::reply(const Result<void>& done) {
  if (!done) return answer.reject(display_app_error(done.error()));
  answer.resolve("null");
}

}  // namespace qm::app
