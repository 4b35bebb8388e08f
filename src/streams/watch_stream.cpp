#include "streams/watch_stream.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "runtime/timing.hpp"
#include "streams/page_room.hpp"
#include "streams/row_batcher.hpp"

namespace qm::streams {

namespace net = boost::asio;

namespace {

// Sends the events in order; false as soon as the page is gone.
bool send_row_events(seam::Channel& page, const std::vector<RowEvent>& events) {
  for (const auto& event : events) {
    if (page.closed()) return false;
    page.send(row_event_json(event));
  }
  return !page.closed();
}

// Takes the loop's updates as they come; events that are due at once go out at once.
[[nodiscard]] net::awaitable<void> take_updates(table::UpdateChannel& updates, RowBatcher& batcher,
                                                seam::Channel& page) {
  for (;;) {
    auto [ec, update] = co_await updates.async_receive(net::as_tuple(net::use_awaitable));
    if (ec) co_return;
    if (std::holds_alternative<table::ListDone>(update)) rt::log_timing("first table loaded");
    if (!send_row_events(page, batcher.on_update(std::move(update)))) co_return;
  }
}

// Flushes pending rows every period, the first time at once. While the page is behind, the flush waits for it and
// the rows keep merging in the batcher meanwhile (the newest row of each object wins), so nothing is lost.
[[nodiscard]] net::awaitable<void> tick(RowBatcher& batcher, seam::Channel& page, rt::Clock& clock) {
  for (;;) {
    if (!co_await wait_for_room(page)) co_return;
    if (!send_row_events(page, batcher.on_tick())) co_return;
    if (auto ec = co_await clock.sleep_for(row_flush_period); ec) co_return;
  }
}

}  // namespace

net::awaitable<void> run_watch_stream(table::LoopInputs inputs, std::shared_ptr<seam::Channel> page, rt::Clock& clock,
                                      std::function<void()> on_end, std::shared_ptr<RowsInError> rows_in_error) {
  using namespace net::experimental::awaitable_operators;
  table::UpdateChannel updates(co_await net::this_coro::executor, table::update_channel_capacity);
  RowBatcher batcher(std::move(rows_in_error));
  // All three run on the task's one thread: the batcher is touched by one of them at a time, and sends to the page
  // never wait. The first to end ends the others (an abort ends all three at their waits).
  co_await (table::run_table_loop(std::move(inputs), clock, updates) || take_updates(updates, batcher, *page) ||
            tick(batcher, *page, clock));
  // A stopped stream was unregistered by whoever stopped it.
  auto state = co_await net::this_coro::cancellation_state;
  if (state.cancelled() == net::cancellation_type::none) on_end();
}

}  // namespace qm::streams
