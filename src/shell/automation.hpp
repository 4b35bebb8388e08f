#pragma once
// Commands that exist only while WebKitWebDriver drives the program (started with the automation flag), for the
// end-to-end tests and the throughput benchmark.
#include <functional>

#include "seam/host.hpp"

namespace qm::shell {

class Bridge;

// "__e2e_stream" {onEvent, count, size}: sends `count` messages {"type":"item","n":i,"pad":"..."} of about `size`
// bytes each from a worker thread, then ends the channel; it waits while the page is behind, as a followed log does,
// and stops early once the channel is closed.
// "__e2e_streams_running": how many of those streams are still sending.
// "__e2e_outbox_load": {"bytes","peakBytes","channelLimit"}: the payload bytes waiting for the page now, the most
// that waited at once since the previous call, and how much of one channel's traffic may wait.
std::function<bool(seam::Invocation&, Bridge&)> automation_test_commands();

}  // namespace qm::shell
