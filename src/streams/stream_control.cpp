/*
 * Wraps the registry's changes so that the page hears of its port forwards. Each function first
 * lets the registry finish the change and then raises the event, and only when the entry concerned
 * was a forward. Other streams come and go without an event.
 */
#include "streams/stream_control.hpp"

namespace qm {

namespace {

template <class Spawn>
rt::TaskHandle register_with(StreamRegistry& registry, std::uint64_t id, StreamEntry entry, Spawn&& spawn) {
  // Read before the entry is moved into the registry, after which it can no longer be asked.
  bool forward = entry.forward.has_value();
  rt::TaskHandle handle = registry.start(id, std::move(entry), std::forward<Spawn>(spawn));
  if (forward) registry.announce_forwards_changed();
  return handle;
}

}  // namespace

rt::TaskHandle register_stream(StreamRegistry& registry, std::uint64_t id, StreamEntry entry,
                               boost::asio::awaitable<void> task) {
  return register_with(registry, id, std::move(entry), [&] { return rt::spawn(std::move(task)); });
}

rt::TaskHandle register_stream_on(StreamRegistry& registry, const boost::asio::any_io_executor& executor,
                                  std::uint64_t id, StreamEntry entry, boost::asio::awaitable<void> task) {
  return register_with(registry, id, std::move(entry), [&] { return rt::spawn_on(executor, std::move(task)); });
}

void unregister_stream(StreamRegistry& registry, std::uint64_t id) {
  std::optional<StreamEntry> removed = registry.remove(id);
  if (removed && removed->forward) registry.announce_forwards_changed();
}

void stop_streams_when_their_page_goes(seam::Host& host, std::weak_ptr<StreamRegistry> registry) {
  // The callback holds only a weak reference, so it does not keep the registry alive; the locked
  // pointer keeps it for the length of the call.
  host.on_page_gone([registry = std::move(registry)] {
    if (std::shared_ptr<StreamRegistry> alive = registry.lock()) alive->stop_streams_of_gone_pages();
  });
}

std::string stop_stream(StreamRegistry& registry, std::uint64_t id) {
  // Only the entry this call removed raises the event: a forward that ended by itself meanwhile has raised its own.
  if (registry.stop(id).forward) registry.announce_forwards_changed();
  return "null";
}

std::string forward_list_json(const StreamRegistry& registry) {
  std::string out = "[";
  for (const ForwardRecord& record : registry.forwards()) {
    // The opening bracket alone has size 1, so the first record gets no comma.
    if (out.size() > 1) out += ',';
    out += serialize_forward_record(record);
  }
  out += ']';
  return out;
}

}  // namespace qm
