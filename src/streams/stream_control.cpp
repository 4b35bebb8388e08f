#include "streams/stream_control.hpp"

#include "app/core.hpp"
#include "state/app_state.hpp"

namespace qm {

std::uint64_t take_stream_id(AppState& state) { return state.next_stream_id.fetch_add(1); }

rt::TaskHandle register_stream(app::Core& core, std::uint64_t id, StreamEntry entry,
                               boost::asio::awaitable<void> task) {
  std::shared_ptr<AppState> state = core.state();
  if (!state) return {};
  bool forward = entry.forward.has_value();
  rt::TaskHandle handle;
  state->streams.start(id, std::move(entry), [&] { return handle = rt::spawn(std::move(task)); });
  if (forward) emit_forwards_changed(core);
  return handle;
}

void unregister_stream(app::Core& core, std::uint64_t id) {
  std::shared_ptr<AppState> state = core.state();
  if (!state) return;
  std::optional<StreamEntry> removed = state->streams.remove(id);
  if (removed && removed->forward) emit_forwards_changed(core);
}

std::string stream_stop(app::Core& core, std::uint64_t id) {
  std::shared_ptr<AppState> state = core.state();
  // Only the entry this call removed raises the event: a forward that ended by itself meanwhile has raised its own.
  if (state && state->streams.stop(id).forward) emit_forwards_changed(core);
  return "null";
}

std::string portforward_list(const AppState& state) {
  std::string out = "[";
  for (const ForwardRecord& record : state.streams.forwards()) {
    if (out.size() > 1) out += ',';
    out += serialize_forward_record(record);
  }
  out += ']';
  return out;
}

void emit_forwards_changed(app::Core& core) {
  if (app::Host* host = core.host()) host->emit("forwards", "null");
}

}  // namespace qm
