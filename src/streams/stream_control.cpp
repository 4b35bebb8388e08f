#include "streams/stream_control.hpp"

#include "app/core.hpp"
#include "state/app_state.hpp"

namespace qm {

std::uint64_t take_stream_id(AppState& state) { return state.next_stream_id.fetch_add(1); }

namespace {

template <class Spawn>
rt::TaskHandle register_with(app::Core& core, std::uint64_t id, StreamEntry entry, Spawn&& spawn) {
  std::shared_ptr<AppState> state = core.state();
  if (!state) return {};
  bool forward = entry.forward.has_value();
  rt::TaskHandle handle;
  state->streams.start(id, std::move(entry), [&] { return handle = spawn(); });
  if (forward) emit_forwards_changed(core);
  return handle;
}

}  // namespace

rt::TaskHandle register_stream(app::Core& core, std::uint64_t id, StreamEntry entry,
                               boost::asio::awaitable<void> task) {
  return register_with(core, id, std::move(entry), [&] { return rt::spawn(std::move(task)); });
}

rt::TaskHandle register_stream_on(app::Core& core, const boost::asio::any_io_executor& executor, std::uint64_t id,
                                  StreamEntry entry, boost::asio::awaitable<void> task) {
  return register_with(core, id, std::move(entry), [&] { return rt::spawn_on(executor, std::move(task)); });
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
