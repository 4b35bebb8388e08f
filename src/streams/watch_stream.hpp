#pragma once
// The task of one live table: the list-and-watch loop and the batching of its updates into row events for the
// page, both on the task's one thread. Stopping the task (its abort handle) ends the loop's request, the timers
// and the channel wait at once.
#include <boost/asio/awaitable.hpp>
#include <functional>
#include <memory>

#include "runtime/clock.hpp"
#include "seam/host.hpp"
#include "streams/rows_in_error.hpp"
#include "table/table_loop.hpp"

namespace qm::streams {

// How often pending rows go to the page.
inline constexpr std::chrono::milliseconds row_flush_period{100};

// Runs until the loop ends, the page's channel is gone, or the task is aborted. `on_end` runs when the stream
// ends by itself (not when it is aborted): the stream's unregistration. `rows_in_error`, when given, is kept current
// with the table's rows in error.
[[nodiscard]] boost::asio::awaitable<void> run_watch_stream(table::LoopInputs inputs,
                                                            std::shared_ptr<seam::Channel> page, rt::Clock& clock,
                                                            std::function<void()> on_end,
                                                            std::shared_ptr<RowsInError> rows_in_error = nullptr);

}  // namespace qm::streams
