// The listening socket of a port forward and the accept errors it lives through.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

#include "sessions/port_forward.hpp"
#include "support/app_error_matchers.hpp"

namespace qm {
namespace {

TEST(ForwardListener, BindsLoopbackNonBlockingCloseOnExecWithoutAddressReuse) {
  auto listener = bind_forward_listener(0);
  ASSERT_TRUE(listener.has_value()) << display_app_error(listener.error());
  const int fd = listener->socket.get();
  EXPECT_NE(listener->port, 0) << "the system's port is read back";
  EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "not inherited by child processes";
  EXPECT_TRUE(::fcntl(fd, F_GETFL) & O_NONBLOCK);
  // The start value of -1 differs from the 0 expected below, so the check passes only if
  // getsockopt really wrote the option.
  int reuse = -1;
  socklen_t size = sizeof reuse;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, &size), 0);
  EXPECT_EQ(reuse, 0);
  int listening = 0;
  // getsockopt reads the buffer size and writes back the size it used, so the variable is set
  // again before the second call.
  size = sizeof listening;
  ASSERT_EQ(::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size), 0);
  EXPECT_EQ(listening, 1);
  sockaddr_in address{};
  socklen_t length = sizeof address;
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
  // sockaddr_in holds address and port in network byte order, while INADDR_LOOPBACK and the
  // reported port are in host order, hence the conversions.
  EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
  EXPECT_EQ(ntohs(address.sin_port), listener->port);
}

TEST(ForwardListener, AGivenPortIsBoundOrItsSystemErrorShown) {
  auto first = bind_forward_listener(0);
  ASSERT_TRUE(first.has_value());
  // Moving the socket out keeps the port occupied under an owner of its own, while first->port
  // stays readable for both later attempts.
  OwnedSocket held = std::move(first->socket);
  auto second = bind_forward_listener(first->port);
  EXPECT_APP_ERROR(second, std::string(std::strerror(EADDRINUSE)) + " (os error " + std::to_string(EADDRINUSE) + ")");

  // Replacing the held socket with an empty one closes it. It never accepted a connection, so no
  // lingering connection state keeps the port busy, and binding works again without SO_REUSEADDR.
  held = OwnedSocket();
  auto again = bind_forward_listener(first->port);
  ASSERT_TRUE(again.has_value()) << "free again once the first listener is closed";
  EXPECT_EQ(again->port, first->port);
}

TEST(ForwardListener, TransientAcceptErrors) {
  // Transient errors concern a single connection or a passing shortage, so the same socket can
  // accept again later. The last three rows mean the descriptor itself cannot accept, and retrying
  // would only repeat the failure.
  struct {
    const char* description;
    int error;
    bool transient;
  } cases[] = {
      {"a connection aborted before it was taken", ECONNABORTED, true},
      {"the process is out of descriptors", EMFILE, true},
      {"the system is out of descriptors", ENFILE, true},
      {"no buffer space", ENOBUFS, true},
      {"no memory", ENOMEM, true},
      {"a protocol error", EPROTO, true},
      {"a closed listener", EBADF, false},
      {"not a listening socket", EINVAL, false},
      {"not a socket", ENOTSOCK, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(accept_error_is_transient(c.error), c.transient);
  }
}

}  // namespace
}  // namespace qm
