#include "streams/page_room.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <memory>

namespace qm::streams {

namespace net = boost::asio;

net::awaitable<bool> wait_for_room(seam::Channel& page) {
  using Doorbell = net::experimental::concurrent_channel<void(boost::system::error_code)>;
  while (page.congested()) {
    // The page rings from its own thread; the bell outlives a wait that an abort ended.
    auto bell = std::make_shared<Doorbell>(net::system_executor(), 1);
    page.when_ready([bell] { bell->try_send(boost::system::error_code{}); });
    auto [ec] = co_await bell->async_receive(net::as_tuple(net::use_awaitable));
    if (ec) co_return false;
  }
  co_return !page.closed();
}

}  // namespace qm::streams
