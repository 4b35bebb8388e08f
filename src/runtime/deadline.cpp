#include "runtime/deadline.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace qm::rt::detail {

namespace net = boost::asio;

net::awaitable<void> deadline_after(rt::Clock& clock, rt::Clock::duration limit) {
  if (auto ec = co_await clock.sleep_for(limit); ec) co_return;  // cancelled: the work finished first
  // Completions the work already has waiting run before this one.
  co_await net::post(co_await net::this_coro::executor, net::use_awaitable);
}

}  // namespace qm::rt::detail
