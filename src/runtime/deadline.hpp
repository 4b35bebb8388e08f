#pragma once
// One deadline over a piece of work: whichever of the two finishes first decides, exactly once. Work cut off by the
// deadline is cancelled where it waits and has ended before the caller goes on: its connections are closed (an
// answer read halfway never goes back to a pool) and nothing of it runs after the caller answers.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>

#include <optional>
#include <utility>

#include "runtime/clock.hpp"

namespace qm::rt {

namespace detail {
// Sleeps for `limit`, then gives the work one more turn: work that completes in the turn in which the deadline
// passes still counts.
[[nodiscard]] boost::asio::awaitable<void> deadline_after(Clock& clock, Clock::duration limit);
}  // namespace detail

// The work's result, or none when the deadline passed first.
template <class T>
[[nodiscard]] boost::asio::awaitable<std::optional<T>> within_deadline(Clock& clock, Clock::duration limit,
                                                                       boost::asio::awaitable<T> work) {
  using namespace boost::asio::experimental::awaitable_operators;
  auto outcome = co_await (std::move(work) || detail::deadline_after(clock, limit));
  if (outcome.index() != 0) co_return std::nullopt;
  co_return std::move(std::get<0>(outcome));
}

}  // namespace qm::rt
