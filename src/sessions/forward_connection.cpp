#include "sessions/forward_connection.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include <vector>

#include "kube/port_forwarder.hpp"
#include "runtime/wakeup.hpp"

namespace qm {

namespace net = boost::asio;
using net::ip::tcp;
using namespace net::experimental::awaitable_operators;

OwnedSocket& OwnedSocket::operator=(OwnedSocket&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

OwnedSocket::~OwnedSocket() {
  if (fd_ >= 0) ::close(fd_);
}

int OwnedSocket::release() noexcept {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

namespace {

constexpr auto token = net::as_tuple(net::use_awaitable);

// The two directions of one copy. A direction that ends cleanly waits for the other, so that the copy is over
// when both are done; a direction that fails returns at once, which stops the other.
struct Copy {
  tcp::socket& local;
  kube::PortStream& stream;
  rt::Wakeup changed;
  bool to_pod_done = false;
  bool to_local_done = false;

  net::awaitable<bool> both_done(bool& mine) {
    mine = true;
    changed.notify();
    while (!(to_pod_done && to_local_done)) co_await changed.wait();
    co_return true;
  }

  net::awaitable<bool> local_to_pod() {
    std::vector<char> buffer(forward_copy_buffer_size);
    for (;;) {
      auto [ec, count] = co_await local.async_read_some(net::buffer(buffer), token);
      if (ec == net::error::eof) break;
      if (ec) co_return false;
      if (!co_await stream.write(std::string_view(buffer.data(), count))) co_return false;
    }
    stream.shutdown_write();
    co_return co_await both_done(to_pod_done);
  }

  net::awaitable<bool> pod_to_local() {
    std::vector<char> buffer(forward_copy_buffer_size);
    for (;;) {
      auto count = co_await stream.read(buffer);
      if (!count) co_return false;
      if (*count == 0) break;
      auto [ec, written] = co_await net::async_write(local, net::buffer(buffer.data(), *count), token);
      if (ec) co_return false;
    }
    boost::system::error_code ignored;
    local.shutdown(tcp::socket::shutdown_send, ignored);
    co_return co_await both_done(to_local_done);
  }
};

}  // namespace

net::awaitable<void> forward_connection(PodApi pods, std::string pod, std::uint16_t port, OwnedSocket accepted) {
  auto executor = co_await net::this_coro::executor;
  tcp::socket local(executor);
  boost::system::error_code ec;
  local.assign(tcp::v4(), accepted.get(), ec);
  if (ec) co_return;  // `accepted` still owns the descriptor and closes it
  accepted.release();

  std::vector<std::uint16_t> ports{port};
  auto forwarder = co_await kube::port_forward(pods.client, pods.pods_path, pod, std::move(ports));
  if (!forwarder) co_return;  // the local connection closes without a byte having passed
  if (std::optional<kube::PortStream> stream = forwarder->take_stream(port)) {
    Copy copy{local, *stream, rt::Wakeup(executor)};
    co_await (copy.local_to_pod() || copy.pod_to_local());
  }
  // The stream was released above; the join's outcome is of no interest.
  (void)co_await forwarder->join();
  local.close(ec);
}

}  // namespace qm
