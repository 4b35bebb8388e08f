#pragma once
// Back-pressure from the page: a stream that can wait holds back while its channel is congested, so that what
// waits for the page stays bounded however fast the cluster writes.
#include <boost/asio/awaitable.hpp>

#include "seam/host.hpp"

namespace qm::streams {

// Returns once the page has room on `page` (at once when it has); false when the page has gone or the task was
// aborted while it waited.
[[nodiscard]] boost::asio::awaitable<bool> wait_for_room(seam::Channel& page);

}  // namespace qm::streams
