#pragma once
// Commands that exist only while WebKitWebDriver drives the program (started with the automation flag), for the
// end-to-end tests and the throughput benchmark.
#include <functional>

#include "seam/host.hpp"

namespace qm::shell {

// "__e2e_stream" {onEvent, count, size}: sends `count` messages {"type":"item","n":i,"pad":"..."} of about `size`
// bytes each from a worker thread, then ends the channel; it stops early once the channel is closed.
// "__e2e_streams_running": how many of those streams are still sending.
std::function<bool(seam::Invocation&, seam::Host&)> automation_test_commands();

}  // namespace qm::shell
