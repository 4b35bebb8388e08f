/*
 * Runs small loopback servers as coroutines, each server on its own io_context and thread. A
 * constructor binds its acceptor and reads the port before it starts the thread, so the port is
 * known once the object exists. An accept loop then spawns a coroutine per connection, or just
 * holds the socket in the silent listener. State that the test thread also reads is atomic or
 * behind a mutex. Destructors stop the thread before the members its coroutines use are destroyed.
 */
#include "support/test_servers.hpp"

#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <stdexcept>

#include "kube/config.hpp"
#include "kube/text.hpp"

namespace qm::test {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
using tcp = boost::asio::ip::tcp;
using namespace net::experimental::awaitable_operators;

namespace {
// Errors come back as the first element of the awaited tuple instead of being thrown, so a dropped
// connection is an ordinary branch in the coroutines below.
constexpr auto token = net::as_tuple(net::use_awaitable);

std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Port 0 lets the system pick a free port. The constructor also binds and listens, so a client
// that connects before the accept loop runs waits in the backlog.
tcp::acceptor loopback_acceptor(net::io_context& io) {
  return tcp::acceptor(io, tcp::endpoint(net::ip::make_address("127.0.0.1"), 0));
}

// Copies one direction until the source ends or either side fails. It then shuts down only the
// sending half of the target, so the peer sees the end of the data while the opposite direction
// can go on.
net::awaitable<void> pump(tcp::socket& from, tcp::socket& to) {
  char buffer[16384];
  for (;;) {
    auto [ec, n] = co_await from.async_read_some(net::buffer(buffer), token);
    if (ec) break;
    if (auto [wec, w] = co_await net::async_write(to, net::buffer(buffer, n), token); wec) break;
  }
  boost::system::error_code ignored;
  to.shutdown(tcp::socket::shutdown_send, ignored);
}
}  // namespace

const TestCertificate& test_certificate() {
  // The static's initialiser runs once, even with several threads calling. The process id in the
  // directory name keeps test processes running at the same time apart, and the files are removed
  // once both texts are in memory.
  static const TestCertificate made = [] {
    auto dir = std::filesystem::temp_directory_path() / ("qm-test-cert-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto key = dir / "key.pem", cert = dir / "cert.pem";
    std::string command =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=quillmarsh-test -addext subjectAltName=IP:127.0.0.1,DNS:localhost -keyout " +
        key.string() + " -out " + cert.string() + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("openssl could not make a test certificate");
    TestCertificate c{slurp(cert), slurp(key)};
    std::filesystem::remove_all(dir);
    return c;
  }();
  return made;
}

ServerThread::ServerThread() : io_(std::make_unique<net::io_context>()) {}

void ServerThread::start(std::function<net::awaitable<void>()> main) {
  net::co_spawn(*io_, std::move(main), net::detached);  // asio keeps the callable (and its captures) alive
  // The coroutine is spawned before run() is called, because run() returns at once when the
  // context has no work.
  thread_ = std::thread([this] { io_->run(); });
}

void ServerThread::stop() {
  // run() returns without waiting for pending reads or accepts; coroutines still suspended are
  // destroyed with the io_context. The joinable check allows a second call, which happens when an
  // owner stops the thread and ServerThread's destructor follows.
  io_->stop();
  if (thread_.joinable()) thread_.join();
}

ServerThread::~ServerThread() { stop(); }

HostileServer::HostileServer(Serve serve) {
  // Shared pointers make the lambda below copyable, which std::function requires and a move-only
  // acceptor would prevent. They also keep the acceptor and TLS context alive as long as the
  // coroutine's callable.
  auto acceptor = std::make_shared<tcp::acceptor>(loopback_acceptor(thread_.io()));
  port_ = acceptor->local_endpoint().port();
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  const auto& cert = test_certificate();
  context->use_certificate_chain(net::buffer(cert.cert_pem));
  context->use_private_key(net::buffer(cert.key_pem), ssl::context::pem);
  thread_.start([acceptor, context, serve]() -> net::awaitable<void> {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(token);
      if (ec) co_return;
      auto ex = acceptor->get_executor();
      // A coroutine per connection lets the loop accept the next client while serve is still
      // waiting on this one. They all run on the server's single thread, so they interleave only
      // where they suspend.
      net::co_spawn(
          ex,
          [stream = std::make_shared<Stream>(std::move(socket), *context), serve, context]() -> net::awaitable<void> {
            // After a failed handshake serve is not called; the stream's last reference goes with
            // the coroutine, which closes the socket.
            if (auto [hec] = co_await stream->async_handshake(ssl::stream_base::server, token); hec) co_return;
            co_await serve(*stream);
          },
          net::detached);
    }
  });
}

HostileServer::~HostileServer() { thread_.stop(); }

net::awaitable<std::string> read_request_head(HostileServer::Stream& stream) {
  // A header that does not end within 1 MiB fails the read and gives "", the same as a lost peer.
  net::streambuf buffer(1 << 20);
  auto [ec, n] = co_await net::async_read_until(stream, buffer, "\r\n\r\n", token);
  if (ec) co_return std::string();
  // n counts up to and including the blank line. The read may have taken in more, and those bytes
  // are discarded with the local buffer.
  std::string head(net::buffers_begin(buffer.data()), net::buffers_begin(buffer.data()) + n);
  co_return head;
}

SilentListener::SilentListener() {
  auto acceptor = std::make_shared<tcp::acceptor>(loopback_acceptor(thread_.io()));
  port_ = acceptor->local_endpoint().port();
  thread_.start([this, acceptor]() -> net::awaitable<void> {
    for (;;) {
      auto [ec, socket] = co_await acceptor->async_accept(token);
      if (ec) co_return;
      held_.push_back(std::make_shared<tcp::socket>(std::move(socket)));  // held open, never read or written
      // Counted after the socket is stored, so a test that sees the count rise knows the
      // connection is being held. The test thread reads only this atomic, not held_.
      ++accepted_;
    }
  });
}

SilentListener::~SilentListener() { thread_.stop(); }

ConnectProxy::ConnectProxy(std::string credentials) : credentials_(std::move(credentials)) {
  auto acceptor = std::make_shared<tcp::acceptor>(loopback_acceptor(thread_.io()));
  port_ = acceptor->local_endpoint().port();
  thread_.start([this, acceptor]() -> net::awaitable<void> {
    for (;;) {
      auto [ec, accepted] = co_await acceptor->async_accept(token);
      if (ec) co_return;
      auto client = std::make_shared<tcp::socket>(std::move(accepted));
      net::co_spawn(
          acceptor->get_executor(),
          [this, client]() -> net::awaitable<void> {
            net::streambuf buffer(64 * 1024);
            auto [rec, n] = co_await net::async_read_until(*client, buffer, "\r\n\r\n", token);
            if (rec) co_return;
            std::string head(net::buffers_begin(buffer.data()), net::buffers_begin(buffer.data()) + n);
            std::string target = head.substr(0, head.find("\r\n"));  // "CONNECT host:port HTTP/1.1"
            // For "CONNECT api.test:8443 HTTP/1.1" the spaces are at 7 and 21, so substr(8, 13)
            // gives "api.test:8443".
            auto first = target.find(' '), last = target.rfind(' ');
            target = target.substr(first + 1, last - first - 1);
            {
              // Recorded before the credentials are checked, so targets() also lists requests that
              // were answered with 407.
              std::lock_guard lock(mutex_);
              targets_.push_back(target);
            }
            // The comparison is byte for byte, including the header name's case; the trailing line
            // break keeps a longer value that merely starts with the right one from matching.
            if (!credentials_.empty() && head.find("Proxy-Authorization: Basic " + kube::base64_encode(credentials_) +
                                                   "\r\n") == std::string::npos) {
              // The temporary string lives until the end of the full co_await expression, so the
              // buffer stays valid while the write is suspended.
              co_await net::async_write(
                  *client,
                  net::buffer(std::string("HTTP/1.1 407 Proxy Authentication Required\r\n"
                                          "Proxy-Authenticate: Basic\r\nContent-Length: 0\r\n\r\n")),
                  token);
              co_return;
            }
            // The last colon is used, so a bracketed IPv6 target such as "[::1]:443" still gives
            // 443.
            auto port = target.substr(target.rfind(':') + 1);
            tcp::socket upstream(client->get_executor());
            auto [cec] = co_await upstream.async_connect(
                tcp::endpoint(net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(std::stoi(port))), token);
            if (cec) {
              co_await net::async_write(*client, net::buffer(std::string("HTTP/1.1 502 Bad Gateway\r\n\r\n")), token);
              co_return;
            }
            co_await net::async_write(*client, net::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")),
                                      token);
            // Waits for both directions to finish, which keeps the two sockets open until each
            // side has ended its half.
            co_await (pump(*client, upstream) && pump(upstream, *client));
          },
          net::detached);
    }
  });
}

ConnectProxy::~ConnectProxy() { thread_.stop(); }

std::vector<std::string> ConnectProxy::targets() {
  std::lock_guard lock(mutex_);
  return targets_;
}

kube::Client client_of(const HostileServer& server, const boost::json::object& user, kube::ClientOptions options) {
  namespace json = boost::json;
  // The smallest kubeconfig that resolves: context c joins cluster k and user u. The test
  // certificate is self-signed, so it serves as its own CA.
  json::object config{
      {"clusters",
       json::array{json::object{{"name", "k"},
                                {"cluster", json::object{{"server", server.server()},
                                                         {"certificate-authority-data",
                                                          kube::base64_encode(test_certificate().cert_pem)}}}}}},
      {"users", json::array{json::object{{"name", "u"}, {"user", user}}}},
      {"contexts",
       json::array{json::object{{"name", "c"}, {"context", json::object{{"cluster", "k"}, {"user", "u"}}}}}},
  };
  auto made = kube::config_for_context(config, "c", [](std::string_view) { return std::nullopt; });
  if (!made) throw std::runtime_error("test client: " + display_app_error(made.error()));
  auto built = kube::build_client(std::move(*made), std::move(options));
  if (!built) throw std::runtime_error("test client: " + display_app_error(built.error()));
  return std::move(*built);
}

}  // namespace qm::test
