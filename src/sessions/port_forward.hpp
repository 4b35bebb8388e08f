#pragma once
// Port forwards: a listener on 127.0.0.1 for one pod port (or the pod port behind a Service port), each accepted
// connection carried to the pod by a task of its own. A forward is a stream of the registry with its record;
// every change of the set of forwards raises "forwards".
#include <boost/asio/awaitable.hpp>

#include <cstdint>
#include <optional>
#include <string>

#include "error/result.hpp"
#include "sessions/forward_connection.hpp"
#include "state/client_cache.hpp"
#include "streams/stream_registry.hpp"

namespace qm {

struct PortForwardRequest {
  std::string context;
  std::string namespace_;
  std::string kind;  // exactly "Service" forwards to the pod behind the Service; anything else names a pod
  std::string name;
  std::uint16_t port = 0;                   // the container port, or the Service's port
  std::optional<std::uint16_t> local_port;  // none: the system picks a free port
};

// Sets a forward up and answers its record. A request equal to a running forward (same context, namespace,
// target and port, and the same local port when one is given) answers that forward's record and does nothing
// else. Every failure leaves nothing behind: no entry, no stream id, no event, no listener.
[[nodiscard]] boost::asio::awaitable<Result<ForwardRecord>> start_port_forward(ClientCache& clients,
                                                                               StreamRegistry& registry,
                                                                               PortForwardRequest request);

// A listening TCP socket on 127.0.0.1, non-blocking and close-on-exec, without address reuse, backlog 128.
struct ForwardListener {
  OwnedSocket socket;
  std::uint16_t port = 0;  // the bound port, never 0
};
// Binds `port` (0: a free port the system picks). Fails with the system's text "{message} (os error {n})".
Result<ForwardListener> bind_forward_listener(std::uint16_t port);

// Accept errors after which the listener pauses briefly and goes on: a connection aborted before it was taken,
// or the process or system short of descriptors or memory. Any other error ends the forward.
bool accept_error_is_transient(int error);

// The listener task of forward `id`: accepts until it is aborted or accepting fails for good, then unregisters
// the forward and closes the listener. Connections already accepted run on by themselves.
boost::asio::awaitable<void> run_forward_listener(StreamRegistry& registry, std::uint64_t id, OwnedSocket listener,
                                                  PodApi pods, std::string pod, std::uint16_t pod_port);

}  // namespace qm
