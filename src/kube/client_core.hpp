#pragma once
// The inside of the cluster client, shared by its request and websocket halves. Heavy (Beast, OpenSSL): include
// it only from the client's own .cpp files.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "kube/client.hpp"
#include "kube/credentials.hpp"
#include "runtime/clock.hpp"

namespace qm::kube {
class WebSocket;
}

namespace qm::kube::detail {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;

inline constexpr size_t kReadBufferLimit = 1 << 20;  // bytes read from the socket but not yet parsed
inline constexpr const char* kUserAgent = "quillmarsh/0.1";

using PlainStream = beast::tcp_stream;
using TlsStream = beast::ssl_stream<beast::tcp_stream>;

struct Connection {
  template <class... Args>
  explicit Connection(Args&&... args) : stream(std::forward<Args>(args)...) {}

  std::variant<PlainStream, TlsStream> stream;
  beast::flat_buffer buffer{kReadBufferLimit};
  std::shared_ptr<ssl::context> tls;  // the context it was made with; a changed credential makes new ones
  bool reused = false;

  beast::tcp_stream& tcp() {
    if (auto* plain = std::get_if<PlainStream>(&stream)) return *plain;
    return std::get<TlsStream>(stream).next_layer();
  }
  // Still open with nothing unread: a kept-alive connection the server has since closed is readable (end of file).
  bool idle_and_open() {
    char byte;
    ssize_t n = ::recv(tcp().socket().native_handle(), &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && buffer.size() == 0;
  }
  template <class F>
  auto visit(F&& f) {
    return std::visit(std::forward<F>(f), stream);
  }
};

// A response whose header has been read, with the connection it came on.
struct Opened {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<http::response_parser<http::empty_body>> header;
};

struct ClientCore : std::enable_shared_from_this<ClientCore> {
  ClientConfig config;
  ClientOptions options;
  std::shared_ptr<rt::Clock> clock;
  Credentials credentials;
  std::mutex pool_mutex;
  std::vector<std::unique_ptr<Connection>> idle;

  ClientCore(ClientConfig c, ClientOptions o, std::shared_ptr<ssl::context> tls, net::any_io_executor blocking)
      : config(std::move(c)),
        options(std::move(o)),
        clock(options.clock ? options.clock : std::shared_ptr<rt::Clock>(std::shared_ptr<void>(), &rt::steady_clock())),
        credentials(config, std::move(tls), std::move(blocking)) {}

  // An idle connection made with `tls` on the event loop of `here`, if one is open.
  std::unique_ptr<Connection> take_idle(const std::shared_ptr<ssl::context>& tls, const net::any_io_executor& here);
  void give_back(std::unique_ptr<Connection> connection);
  [[nodiscard]] net::awaitable<Result<std::unique_ptr<Connection>>> connect(std::shared_ptr<ssl::context> tls);
  [[nodiscard]] net::awaitable<Result<std::unique_ptr<Connection>>> connect_steps(std::shared_ptr<ssl::context> tls);
  [[nodiscard]] net::awaitable<Result<void>> tunnel(beast::tcp_stream& tcp);
  [[nodiscard]] net::awaitable<Result<Opened>> open(const Request& request);
  std::string request_target(const Request& request) const;
  http::request<http::string_body> http_request(const Request& request, const std::string& authorization) const;
  [[nodiscard]] net::awaitable<Result<Response>> read_whole(Opened opened);
  [[nodiscard]] net::awaitable<Result<Response>> read_whole_encoded(Opened opened);
  [[nodiscard]] net::awaitable<Result<Response>> send(Request request);
  // `whole`: a body read to its end for the caller, whose failures are the exchange's own (as `send`'s).
  [[nodiscard]] net::awaitable<Result<BodyStream>> stream(Request request, bool whole = false);
  [[nodiscard]] net::awaitable<Result<WebSocket>> websocket(Request request, std::vector<std::string> protocols);
};

}  // namespace qm::kube::detail
