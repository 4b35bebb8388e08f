/*
 * Sets up port forwards and runs their accept loops. start_port_forward looks for an equal running
 * forward, checks the names, turns a Service into one pod and port, and binds the loopback socket;
 * only then does it take an id and register the stream, so a failure before that leaves the
 * registry untouched. The listener task then owns the socket and hands each accepted descriptor to
 * a task of its own. When accepting fails for good it unregisters the forward itself; when it is
 * aborted it just returns.
 */
#include "sessions/port_forward.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cerrno>
#include <chrono>
#include <system_error>

#include "codec/json.hpp"
#include "codec/json_read.hpp"
#include "kube/client.hpp"
#include "kube/errors.hpp"
#include "kube/request.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include "sessions/forward_target.hpp"
#include "streams/stream_control.hpp"

namespace qm {

namespace net = boost::asio;
namespace json = boost::json;
using net::ip::tcp;

namespace {

constexpr int kBacklog = 128;
// How long the listener rests after a transient accept error (the waiting connection stays queued).
constexpr auto kAcceptPause = std::chrono::milliseconds(100);

// The target text stands for kind and name together. Without a requested local port any local port
// matches: a forward listening on 40001 answers a request that names 40001 or none, but not one
// that names 9000.
std::optional<ForwardRecord> running_forward(const StreamRegistry& streams, const PortForwardRequest& request,
                                             const std::string& target) {
  for (const ForwardRecord& record : streams.forwards()) {
    if (record.context == request.context && record.namespace_ == request.namespace_ && record.target == target &&
        record.remote_port == request.port && (!request.local_port || record.local_port == *request.local_port))
      return record;
  }
  return std::nullopt;
}

struct PodTarget {
  std::string pod;
  std::uint16_t port = 0;
};

// Reads the Service for its selector, then lists the pods that match it and picks one. The choice
// is made once, at set-up: the listener carries every later connection to this same pod.
net::awaitable<Result<PodTarget>> resolve_service(const kube::Client& client, const std::string& namespace_name,
                                                  const std::string& name, std::uint16_t port) {
  auto service_path = kube::resource_path("", "v1", "services", namespace_name, name);
  if (!service_path) co_return service_path.error();
  kube::Request get;
  get.path = std::move(*service_path);
  auto service_body = co_await client.request(std::move(get));
  if (!service_body) co_return service_body.error();
  auto service = kube::answer_json(*service_body);
  if (!service) co_return service.error();
  auto selector = service_selector(*service);
  if (!selector) co_return selector.error();

  auto pods_path = kube::resource_path("", "v1", "pods", namespace_name);
  if (!pods_path) co_return pods_path.error();
  kube::Request list;
  list.path = std::move(*pods_path);
  list.query.add("labelSelector", *selector);
  auto pods_body = co_await client.request(std::move(list));
  if (!pods_body) co_return pods_body.error();
  auto pods = kube::answer_json(*pods_body);
  if (!pods) co_return pods.error();
  const json::value* items = json_value_at(*pods, {"items"});
  const json::value* pod = items && items->is_array() ? choose_pod(items->get_array()) : nullptr;
  if (!pod) co_return AppError::other("no pods behind this service");

  // A Service port need not be the pod's port: 80 may lead to 8080, or to a port name that only
  // the pod defines, so the chosen pod is needed here.
  auto pod_port = service_pod_port(*service, port, *pod);
  if (!pod_port) co_return pod_port.error();
  co_return PodTarget{json_text_at(*pod, {"metadata", "name"}), *pod_port};
}

AppError socket_error(int error) { return AppError::io(std::error_code(error, std::system_category())); }

}  // namespace

Result<ForwardListener> bind_forward_listener(std::uint16_t port) {
  OwnedSocket socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return socket_error(errno);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
    return socket_error(errno);
  if (::listen(socket.get(), kBacklog) != 0) return socket_error(errno);
  // With port 0 the kernel has picked the number at bind, so the address is read back: the record
  // must carry the real port.
  socklen_t length = sizeof address;
  if (::getsockname(socket.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) return socket_error(errno);
  return ForwardListener{std::move(socket), ntohs(address.sin_port)};
}

bool accept_error_is_transient(int error) {
  switch (error) {
    case ECONNABORTED:
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case EPROTO: return true;
    default: return false;
  }
}

net::awaitable<void> run_forward_listener(StreamRegistry& registry, std::uint64_t id, OwnedSocket listener, PodApi pods,
                                          std::string pod, std::uint16_t pod_port) {
  tcp::acceptor acceptor(co_await net::this_coro::executor);
  boost::system::error_code ec;
  acceptor.assign(tcp::v4(), listener.get(), ec);
  if (!ec) {
    // Only after a successful assign does the acceptor own the descriptor; released earlier, a
    // failed assign would leak it, and not released, it would be closed twice.
    listener.release();
    for (;;) {
      // accept4 gives the connection close-on-exec from the start; the connection's task adopts the descriptor.
      int fd = ::accept4(acceptor.native_handle(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
      if (fd >= 0) {
        rt::spawn(forward_connection(pods, pod, pod_port, OwnedSocket(fd)));
        continue;
      }
      // Saved at once, since later calls on this thread may overwrite errno.
      const int error = errno;
      // Accepting is tried first and waited for only when nothing is queued, so a burst of
      // connections is taken without a wait between them.
      if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR) {
        auto [wait_error] = co_await acceptor.async_wait(tcp::acceptor::wait_read, net::as_tuple(net::use_awaitable));
        if (rt::is_abort(wait_error)) co_return;  // stopped: the stop removed the entry
        if (wait_error) break;
        continue;
      }
      if (!accept_error_is_transient(error)) break;
      // Without the pause the loop would spin: while descriptors or memory are short, accept4 can
      // fail again at once.
      if (rt::is_abort(co_await rt::steady_clock().sleep_for(kAcceptPause))) co_return;
    }
  }
  // Reached when assign, the wait or accept4 failed for good, not after an abort, whose returns
  // above skip it.
  unregister_stream(registry, id);
  acceptor.close(ec);
}

net::awaitable<Result<ForwardRecord>> start_port_forward(ClientCache& clients, StreamRegistry& registry,
                                                         PortForwardRequest request) {
  std::string target = forward_target(request.kind, request.name);
  if (auto running = running_forward(registry, request, target)) co_return *running;

  auto client = co_await clients.client_for(request.context);
  if (!client) co_return client.error();
  // The names become path segments of every connection's request: refused here rather than on each connection.
  if (auto checked = kube::checked_segment(request.namespace_); !checked) co_return checked.error();
  auto pods_path = kube::resource_path("", "v1", "pods", request.namespace_);
  if (!pods_path) co_return pods_path.error();

  // For a pod the requested port is already the container port; only a Service replaces both
  // fields.
  PodTarget pod{request.name, request.port};
  if (request.kind == "Service") {
    auto resolved = co_await resolve_service(*client, request.namespace_, request.name, request.port);
    if (!resolved) co_return resolved.error();
    pod = std::move(*resolved);
  } else if (auto checked = kube::checked_segment(pod.pod); !checked) {
    co_return checked.error();
  }

  auto listener = bind_forward_listener(request.local_port.value_or(0));
  if (!listener) co_return listener.error();

  const std::uint64_t id = registry.take_id();
  // The record keeps the port as asked, not the pod port: for a Service port 80 that leads to 8080
  // it holds 80, which running_forward compares with later requests.
  ForwardRecord record{
      id, std::move(request.context), std::move(request.namespace_), std::move(target), request.port, listener->port};
  StreamEntry entry;
  entry.forward = record;
  // Registering puts the entry in before it spawns the listener (outside the registry's lock), so the listener
  // cannot unregister before it is registered.
  register_stream(registry, id, std::move(entry),
                  run_forward_listener(registry, id, std::move(listener->socket),
                                       PodApi{*client, std::move(*pods_path)}, std::move(pod.pod), pod.port));
  co_return record;
}

}  // namespace qm
