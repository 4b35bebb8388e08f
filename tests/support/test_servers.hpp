#pragma once
// Small servers on 127.0.0.1 that tests start for what the simulator does not do: hostile HTTPS answers, a TLS
// listener that never answers, an HTTP CONNECT proxy. Each runs on its own thread and stops when destroyed.
#include <atomic>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/json/object.hpp>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kube/client.hpp"

namespace qm::test {

// A self-signed certificate for 127.0.0.1 and localhost, made once per test process.
struct TestCertificate {
  std::string cert_pem;
  std::string key_pem;
};
const TestCertificate& test_certificate();

class ServerThread {
 public:
  ServerThread();
  ~ServerThread();
  boost::asio::io_context& io() { return *io_; }
  void start(std::function<boost::asio::awaitable<void>()> main);
  // Stops the thread; owners call it first thing in their destructor, before their members go.
  void stop();

 private:
  std::unique_ptr<boost::asio::io_context> io_;
  std::thread thread_;
};

// An HTTPS server whose every connection is handed to `serve` after the TLS handshake (the request is unread).
class HostileServer {
 public:
  using Stream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
  using Serve = std::function<boost::asio::awaitable<void>(Stream&)>;
  explicit HostileServer(Serve serve);
  ~HostileServer();
  int port() const { return port_; }
  std::string server() const { return "https://127.0.0.1:" + std::to_string(port_); }

 private:
  ServerThread thread_;
  int port_ = 0;
};

// A client of `server` that trusts its certificate; `user` is the kubeconfig's user entry (empty: no credentials).
kube::Client client_of(const HostileServer& server, const boost::json::object& user = {},
                       kube::ClientOptions options = {});

// Reads one request header (up to the blank line) from the stream; returns it, or "" when the peer went.
boost::asio::awaitable<std::string> read_request_head(HostileServer::Stream& stream);

// Accepts TCP connections and never says a word: the TLS handshake never completes.
class SilentListener {
 public:
  SilentListener();
  ~SilentListener();
  int port() const { return port_; }
  int accepted() const { return accepted_.load(); }

 private:
  ServerThread thread_;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::vector<std::shared_ptr<boost::asio::ip::tcp::socket>> held_;
};

// An HTTP CONNECT proxy. Every target host is reached on 127.0.0.1 at the target's port. With `credentials`
// ("user:password"), a request without the matching Proxy-Authorization gets 407.
class ConnectProxy {
 public:
  explicit ConnectProxy(std::string credentials = {});
  ~ConnectProxy();
  int port() const { return port_; }
  // The CONNECT targets seen, in order.
  std::vector<std::string> targets();

 private:
  ServerThread thread_;
  int port_ = 0;
  std::string credentials_;
  std::mutex mutex_;
  std::vector<std::string> targets_;
};

}  // namespace qm::test
