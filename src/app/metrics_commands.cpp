// The argument lists of the twenty task commands, in the order they are decoded. Each body that comes with a later
// part of the program runs as `pending<...>` until then: its argument errors are still its task's answer.
#include "app/commands.hpp"

namespace qm::app::commands {

boost::asio::awaitable<void> pending_task(Call call, TaskArguments decode) {
  if (!call.state()) co_return;
  ArgDecoder args = call.args();
  decode(args);
  if (args.failed()) {
    call.answer.reject(args.rejection());
  } else {
    call.reject_not_available();
  }
}

void context_arguments(ArgDecoder& args) { args.text("context"); }

void pod_usage_arguments(ArgDecoder& args) {
  args.text("context");
  args.optional_text("namespace");
}

void pod_history_arguments(ArgDecoder& args) {
  args.text("context");
  args.text("namespace");
  args.text("name");
  args.i64("seconds");
}

}  // namespace qm::app::commands
