#pragma once
// One local connection of a port forward, carried to the pod's port over a port-forward websocket of its own.
#include <boost/asio/awaitable.hpp>

#include <cstddef>
#include <cstdint>
#include <string>

#include "kube/client.hpp"

namespace qm {

// A cluster client bound to the pods of one namespace.
struct PodApi {
  kube::Client client;
  std::string pods_path;  // "/api/v1/namespaces/{namespace}/pods"
};

// A socket descriptor owned but not yet bound to an event loop: the task that serves it adopts it on its own
// loop. Closed when dropped.
class OwnedSocket {
 public:
  OwnedSocket() = default;
  explicit OwnedSocket(int fd) noexcept : fd_(fd) {}
  OwnedSocket(OwnedSocket&& other) noexcept : fd_(other.release()) {}
  OwnedSocket& operator=(OwnedSocket&& other) noexcept;
  ~OwnedSocket();

  int get() const noexcept { return fd_; }
  // Hands the descriptor over; this object no longer closes it.
  int release() noexcept;

 private:
  int fd_ = -1;
};

// Bytes moved per read in each direction.
inline constexpr std::size_t forward_copy_buffer_size = 8192;

// Opens a port-forward websocket to `port` of `pod` and copies bytes both ways between it and `local` until both
// directions have ended or one fails; then closes `local`. A local end of input ends the pod's side too (no
// half-open forwards). Nothing is reported: a failure only ends this connection.
boost::asio::awaitable<void> forward_connection(PodApi pods, std::string pod, std::uint16_t port, OwnedSocket local);

}  // namespace qm
