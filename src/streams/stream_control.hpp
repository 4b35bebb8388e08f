#pragma once
// Starting, ending and stopping streams in the application's registry, and the "forwards" event that tells the
// page its list of port forwards changed.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "streams/stream_registry.hpp"

namespace qm {

// Registers `entry` under `id` and then spawns `task` on the runtime (StreamRegistry::start), so that the task's own
// unregistration cannot overtake the registration. A forward's registration raises "forwards". Returns the task's
// abort handle.
rt::TaskHandle register_stream(StreamRegistry& registry, std::uint64_t id, StreamEntry entry,
                               boost::asio::awaitable<void> task);

// The same, with the task on `executor`: a stream whose connection was opened on one loop stays on that loop.
rt::TaskHandle register_stream_on(StreamRegistry& registry, const boost::asio::any_io_executor& executor,
                                  std::uint64_t id, StreamEntry entry, boost::asio::awaitable<void> task);

// The last step of a stream task that ends by itself (an aborted task never reaches it): removes its entry; when
// that was a forward, raises "forwards" once the lock is released.
void unregister_stream(StreamRegistry& registry, std::uint64_t id);

// From now on, each time the page of `host` goes, the streams that answered to it stop at once (however quiet: an
// idle shell or a followed log that writes nothing would otherwise run until their next message); port forwards
// stay. Nothing happens once `registry` is gone.
void stop_streams_when_their_page_goes(seam::Host& host, std::weak_ptr<StreamRegistry> registry);

// The command `stream_stop`: removes the entry and aborts its task; "forwards" when it was a forward. An unknown id
// does nothing. Answers null.
std::string stop_stream(StreamRegistry& registry, std::uint64_t id);

// The command `portforward_list`: the forward records by ascending id, as a JSON array.
std::string forward_list_json(const StreamRegistry& registry);

}  // namespace qm
