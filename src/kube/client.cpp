#include "kube/client.hpp"

#include <limits>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>
#include <mutex>
#include <variant>
#include <vector>

#include "kube/client_core.hpp"
#include "kube/credentials.hpp"
#include "kube/errors.hpp"
#include "kube/inflate.hpp"
#include "kube/pem.hpp"
#include "kube/text.hpp"
#include "kube/websocket.hpp"
#include "runtime/clock.hpp"
#include "runtime/runtime.hpp"
#include <boost/asio/thread_pool.hpp>

namespace qm::kube {
namespace net = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace http = boost::beast::http;
using tcp = boost::asio::ip::tcp;
using namespace net::experimental::awaitable_operators;

namespace {

constexpr auto kWriteTimeout = std::chrono::seconds(295);
constexpr size_t kHeaderLimit = 64 * 1024;
constexpr size_t kChunkSize = 64 * 1024;
constexpr size_t kIdleConnections = 16;
constexpr auto token = net::as_tuple(net::use_awaitable);

std::string mebibytes(size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// The innermost text of a failed connect step: the system's message for system errors.
std::string cause_text(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category() || ec.category() == boost::system::generic_category())
    return qm::os_error_text(ec.value());
  if (ec == net::error::host_not_found || ec == net::error::host_not_found_try_again || ec == net::error::no_data ||
      ec == net::error::no_recovery)
    return "dns error: failed to lookup address information: " + ec.message();
  return ec.message();
}

void enable_keepalive(tcp::socket& socket) {
  boost::system::error_code ignored;  // keepalive is a nicety: a socket that refuses it still works
  socket.set_option(tcp::socket::keep_alive(true), ignored);
  int fd = socket.native_handle();
  int idle = 30, interval = 10, count = 3;
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  socket.set_option(tcp::no_delay(true), ignored);
}

// Connects `tcp` to the first of `endpoints` that accepts; the error of the last try when none does. Each try is on a
// new socket that is close-on-exec from the start: without it, every process the program starts while the connection
// is open (a web process of the window, a credential plugin) inherits it, and the connection then stays open after
// the program closed its end (a stopped followed log would go on being followed).
[[nodiscard]] net::awaitable<boost::system::error_code> connect_any(beast::tcp_stream& tcp,
                                                                    const tcp::resolver::results_type& endpoints) {
  boost::system::error_code last = net::error::not_found;
  for (const auto& entry : endpoints) {
    const tcp::endpoint endpoint = entry.endpoint();
    tcp.close();
    const int fd = ::socket(endpoint.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd < 0) {
      last.assign(errno, boost::system::system_category());
      continue;
    }
    tcp.socket().assign(endpoint.protocol(), fd, last);
    if (last) {
      ::close(fd);
      continue;
    }
    auto [ec] = co_await tcp.async_connect(endpoint, token);
    if (!ec) co_return ec;
    last = ec;
    if (ec == net::error::operation_aborted) break;
  }
  tcp.close();
  co_return last;
}

}  // namespace

namespace detail {

struct StreamState {
  std::shared_ptr<ClientCore> core;
  std::unique_ptr<Connection> connection;
  std::unique_ptr<http::response_parser<http::buffer_body>> parser;
  unsigned status = 0;
  size_t body_limit = 0, line_limit = 0;
  size_t wire_read = 0;                  // bytes of the body as sent
  size_t body_read = 0;                  // bytes of the body as handed out: inflated when it came compressed
  std::string_view streamed;             // named in read errors
  bool whole = false;                    // read whole for a caller (not streamed): failures are the exchange's own
  std::optional<GzipInflater> inflater;  // when the body came gzip-compressed
  std::string pending;                   // bytes received but not yet handed out
  size_t consumed = 0;                   // of `pending`
  bool done = false;
  bool wire_done = false;
  std::unique_ptr<char[]> chunk = std::make_unique<char[]>(kChunkSize);

  // Adds at most 64 KiB to `pending`: inflated bytes of a compressed body, otherwise the bytes as they came.
  [[nodiscard]] net::awaitable<Result<void>> receive();
  [[nodiscard]] net::awaitable<Result<size_t>> read_wire();
  [[nodiscard]] net::awaitable<Result<void>> receive_inflated();
  AppError failure(std::string cause) const {
    return whole ? transport_error(std::move(cause)) : stream_error(std::move(cause), streamed);
  }
  Result<void> count(size_t got) {
    body_read += got;
    if (body_read > body_limit) return failure("response body exceeds " + mebibytes(body_limit));
    return {};
  }
  std::string_view unread() const { return std::string_view(pending).substr(consumed); }
  void compact() {
    if (consumed > 0 && consumed * 2 >= pending.size()) {
      pending.erase(0, consumed);
      consumed = 0;
    }
  }
};

std::unique_ptr<Connection> ClientCore::take_idle(const std::shared_ptr<ssl::context>& tls,
                                                  const net::any_io_executor& here) {
  // A connection is taken only on the event loop it was made on: used from another loop, every one of its
  // completions would cross between threads for as long as it lives (a watch: for hours).
  const auto* loop = &net::query(here, net::execution::context);
  std::lock_guard lock(pool_mutex);
  for (auto it = idle.end(); it != idle.begin();) {
    --it;
    auto& connection = *it;
    if (connection->tls != tls || !connection->idle_and_open()) {
      it = idle.erase(it);  // made with an old credential, or closed by the server
      continue;
    }
    if (&net::query(connection->tcp().get_executor(), net::execution::context) != loop) continue;
    auto taken = std::move(connection);
    idle.erase(it);
    taken->reused = true;
    return taken;
  }
  return nullptr;
}

void ClientCore::give_back(std::unique_ptr<Connection> connection) {
  std::lock_guard lock(pool_mutex);
  if (idle.size() < kIdleConnections) idle.push_back(std::move(connection));
}

net::awaitable<Result<void>> ClientCore::tunnel(beast::tcp_stream& tcp) {
  const auto& proxy = *config.proxy;
  http::request<http::empty_body> connect_request(http::verb::connect, config.server.authority(), 11);
  connect_request.set(http::field::host, config.server.authority());
  connect_request.set(http::field::user_agent, kUserAgent);
  if (proxy.credentials)
    connect_request.set(http::field::proxy_authorization,
                        "Basic " + base64_encode(proxy.credentials->first + ":" + proxy.credentials->second));
  if (auto [ec, n] = co_await http::async_write(tcp, connect_request, token); ec)
    co_return connect_error("proxy " + proxy.display + ": " + cause_text(ec));
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> answer;
  answer.skip(true);  // a CONNECT answer has no body: the tunnel starts right after the header
  if (auto [ec, n] = co_await http::async_read_header(tcp, buffer, answer, token); ec)
    co_return connect_error("proxy " + proxy.display + ": " + cause_text(ec));
  auto status = answer.get().result_int();
  if (status / 100 != 2)
    co_return connect_error("proxy " + proxy.display + " refused the tunnel: " + std::to_string(status) + " " +
                            std::string(answer.get().reason()));
  if (buffer.size() != 0) co_return connect_error("proxy " + proxy.display + " sent data before the tunnel opened");
  co_return Result<void>();
}

net::awaitable<Result<std::unique_ptr<Connection>>> ClientCore::connect_steps(std::shared_ptr<ssl::context> tls) {
  auto ex = co_await net::this_coro::executor;
  const Endpoint& target = config.proxy ? config.proxy->endpoint : config.server;

  // DNS (names only; an address is used as it is).
  tcp::resolver::results_type endpoints;
  if (target.host_is_ip) {
    endpoints = tcp::resolver::results_type::create(tcp::endpoint(net::ip::make_address(target.host), target.port),
                                                    target.host, std::to_string(target.port));
  } else {
    tcp::resolver resolver(ex);
    auto [ec, found] = co_await resolver.async_resolve(target.host, std::to_string(target.port), token);
    if (ec) co_return connect_error(cause_text(ec));
    endpoints = std::move(found);
  }

  // TCP, with keepalive instead of a read time-out.
  beast::tcp_stream tcp(ex);
  if (auto ec = co_await connect_any(tcp, endpoints); ec) co_return connect_error(cause_text(ec));
  enable_keepalive(tcp.socket());

  // The proxy's tunnel to the API server.
  if (config.proxy)
    if (auto tunnelled = co_await tunnel(tcp); !tunnelled) co_return tunnelled.error();

  if (!config.server.tls) co_return std::make_unique<Connection>(std::in_place_type<PlainStream>, std::move(tcp));

  // TLS: SNI for DNS names only; the certificate must match the host (or tls-server-name) unless skipped.
  auto connection = std::make_unique<Connection>(std::in_place_type<TlsStream>, std::move(tcp), *tls);
  connection->tls = tls;
  auto& stream = std::get<TlsStream>(connection->stream);
  SSL* native = stream.native_handle();
  const std::string& name = config.tls.server_name.empty() ? config.server.host : config.tls.server_name;
  boost::system::error_code parse_ec;
  bool name_is_ip = (net::ip::make_address(name, parse_ec), !parse_ec);
  if (!name_is_ip) SSL_set_tlsext_host_name(native, name.c_str());
  if (!config.tls.insecure_skip_verify) {
    X509_VERIFY_PARAM* param = SSL_get0_param(native);
    if (name_is_ip) {
      X509_VERIFY_PARAM_set1_ip_asc(param, name.c_str());
    } else {
      X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
      X509_VERIFY_PARAM_set1_host(param, name.c_str(), name.size());
    }
  }
  if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, token); ec) {
    long verify = SSL_get_verify_result(native);
    if (verify != X509_V_OK)
      co_return connect_error("OpenSSL tls error: certificate verify failed: " +
                              std::string(X509_verify_cert_error_string(verify)));
    if (ec.category() == net::error::get_ssl_category() || ec == ssl::error::stream_truncated)
      co_return connect_error("OpenSSL tls error: " + ec.message());
    co_return connect_error(cause_text(ec));
  }
  co_return connection;
}

net::awaitable<Result<std::unique_ptr<Connection>>> ClientCore::connect(std::shared_ptr<ssl::context> tls) {
  // One bound over DNS, TCP, the proxy tunnel and the TLS handshake together.
  auto outcome = co_await (connect_steps(std::move(tls)) || clock->sleep_for(options.connect_timeout));
  // (The timer's own result does not matter: if it finished first, the connect steps did not.)
  if (outcome.index() == 1) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.connect_timeout).count();
    co_return connect_error("connection timed out after " + std::to_string(seconds) + " s");
  }
  co_return std::move(std::get<0>(outcome));
}

std::string ClientCore::request_target(const Request& request) const {
  std::string target = config.server.base_path + request.path;
  if (!request.query.empty()) target += "?" + request.query.encoded();
  return target;
}

http::request<http::string_body> ClientCore::http_request(const Request& request,
                                                          const std::string& authorization) const {
  http::request<http::string_body> out(http::string_to_verb(request.method), request_target(request), 11);
  if (out.method() == http::verb::unknown) out.method_string(request.method);
  out.set(http::field::host, config.server.authority());
  out.set(http::field::user_agent, kUserAgent);
  out.set(http::field::accept, "application/json");
  // Lists, discovery and objects shrink about tenfold compressed, which on a remote link is most of the time they
  // take. Not for followed logs: a compressor may hold back the lines until its block fills.
  if (!request.open_ended) out.set(http::field::accept_encoding, "gzip");
  for (const auto& [name, value] : request.headers) out.set(name, value);
  if (!authorization.empty()) out.set(http::field::authorization, authorization);
  if (!request.body.empty() && out.find(http::field::content_type) == out.end())
    out.set(http::field::content_type, "application/json");
  out.body() = request.body;
  out.prepare_payload();
  return out;
}

namespace {
// The ways a kept-alive connection shows that the server closed it meanwhile: worth one more try on a new one.
bool closed_while_idle(const boost::system::error_code& ec) {
  return ec == http::error::end_of_stream || ec == net::error::eof || ec == net::error::connection_reset ||
         ec == net::error::broken_pipe || ec == ssl::error::stream_truncated;
}
}  // namespace

net::awaitable<Result<Opened>> ClientCore::open(const Request& request) {
  for (int auth_attempt = 0;; ++auth_attempt) {
    auto credential = co_await credentials.current();
    if (!credential) co_return credential.error();
    auto message = http_request(request, credential->authorization);
    for (int connection_attempt = 0;; ++connection_attempt) {
      auto connection = take_idle(credential->tls, co_await net::this_coro::executor);
      if (!connection) {
        auto made = co_await connect(credential->tls);
        if (!made) co_return made.error();
        connection = std::move(*made);
      }
      bool retry_allowed = connection->reused && connection_attempt == 0;
      // A write that cannot proceed for this long fails; reads have no time-out.
      connection->tcp().expires_after(kWriteTimeout);
      auto [write_ec, written] =
          co_await connection->visit([&](auto& s) { return http::async_write(s, message, token); });
      connection->tcp().expires_never();
      if (write_ec) {
        if (retry_allowed && closed_while_idle(write_ec)) continue;
        co_return transport_error(cause_text(write_ec));
      }
      auto header = std::make_unique<http::response_parser<http::empty_body>>();
      header->header_limit(kHeaderLimit);
      auto [read_ec, read] = co_await connection->visit(
          [&](auto& s) { return http::async_read_header(s, connection->buffer, *header, token); });
      if (read_ec) {
        if (retry_allowed && closed_while_idle(read_ec)) continue;
        co_return transport_error(cause_text(read_ec));
      }
      // A refused plugin credential is fetched again once.
      if (header->get().result() == http::status::unauthorized && auth_attempt == 0 && credentials.refused(*credential))
        break;
      co_return Opened{std::move(connection), std::move(header)};
    }
  }
}

namespace {

// The body of an answer whose header has been read, to be read as it arrives. `whole`: read to its end for the
// caller, so that its failures are the exchange's own rather than a stream's.
Result<std::unique_ptr<StreamState>> body_of(std::shared_ptr<ClientCore> core, Opened opened, size_t body_limit,
                                             std::string_view streamed, bool whole) {
  auto state = std::make_unique<StreamState>();
  state->whole = whole;
  state->streamed = streamed;
  const auto& header = opened.header->get();
  if (auto coding = header.find(http::field::content_encoding); coding != header.end()) {
    auto gzip = gzip_encoded(coding->value());
    if (!gzip) return state->failure(display_app_error(gzip.error()));
    if (*gzip) state->inflater.emplace();
  }
  state->core = std::move(core);
  state->connection = std::move(opened.connection);
  state->parser = std::make_unique<http::response_parser<http::buffer_body>>(std::move(*opened.header));
  state->parser->body_limit(boost::none);  // counted here, against our own limit and with our own text
  state->status = state->parser->get().result_int();
  state->body_limit = body_limit;
  state->line_limit = state->core->options.line_limit;
  state->wire_done = state->parser->is_done();
  state->done = state->wire_done && !state->inflater;
  return state;
}

}  // namespace

net::awaitable<Result<Response>> ClientCore::read_whole(Opened opened) {
  if (auto coding = opened.header->get().find(http::field::content_encoding); coding != opened.header->get().end())
    co_return co_await read_whole_encoded(std::move(opened));
  http::response_parser<http::string_body> parser(std::move(*opened.header));
  parser.body_limit(options.body_limit);
  auto& connection = *opened.connection;
  auto [ec, n] =
      co_await connection.visit([&](auto& s) { return http::async_read(s, connection.buffer, parser, token); });
  if (ec == http::error::body_limit)
    co_return transport_error("response body exceeds " + mebibytes(options.body_limit));
  if (ec) co_return transport_error(cause_text(ec));
  Response response;
  response.status = parser.get().result_int();
  if (auto type = parser.get().find(http::field::content_type); type != parser.get().end())
    response.content_type = std::string(type->value());
  bool keep = parser.get().keep_alive();
  response.body = std::move(parser.get().body());
  if (keep) give_back(std::move(opened.connection));
  co_return response;
}

// A body with a Content-Encoding: inflated as it arrives, the body limit counted on what comes out.
net::awaitable<Result<Response>> ClientCore::read_whole_encoded(Opened opened) {
  Response response;
  if (auto type = opened.header->get().find(http::field::content_type); type != opened.header->get().end())
    response.content_type = std::string(type->value());
  auto body = body_of(shared_from_this(), std::move(opened), options.body_limit, {}, true);
  if (!body) co_return body.error();
  auto& state = **body;
  response.status = state.status;
  while (!state.done)
    if (auto received = co_await state.receive(); !received) co_return received.error();
  response.body = std::move(state.pending);
  co_return response;
}

net::awaitable<Result<Response>> ClientCore::send(Request request) {
  auto opened = co_await open(request);
  if (!opened) co_return opened.error();
  co_return co_await read_whole(std::move(*opened));
}

net::awaitable<Result<BodyStream>> ClientCore::stream(Request request, bool whole) {
  auto opened = co_await open(request);
  if (!opened) co_return opened.error();
  unsigned status = opened->header->get().result_int();
  if (status / 100 != 2) {
    auto whole = co_await read_whole(std::move(*opened));
    if (!whole) co_return whole.error();
    co_return status_error(whole->status, whole->body);
  }
  auto body_limit = request.open_ended ? std::numeric_limits<size_t>::max() : options.body_limit;
  auto state = body_of(shared_from_this(), std::move(*opened), body_limit, request.streamed, whole);
  if (!state) co_return state.error();
  co_return BodyStream(std::move(*state));
}

net::awaitable<Result<size_t>> StreamState::read_wire() {
  auto& body = parser->get().body();
  body.data = chunk.get();
  body.size = kChunkSize;
  size_t got = 0;
  while (got == 0 && !parser->is_done()) {
    // No time-out: a watch or a followed log may be silent for hours; TCP keepalive notices a dead peer.
    auto [ec, n] = co_await connection->visit(
        [&](auto& s) { return http::async_read_some(s, connection->buffer, *parser, token); });
    got = kChunkSize - body.size;
    if (ec && ec != http::error::need_buffer) co_return failure(cause_text(ec));
  }
  wire_read += got;
  if (wire_read > body_limit) co_return failure("response body exceeds " + mebibytes(body_limit));
  if (parser->is_done()) {
    wire_done = true;
    if (parser->get().keep_alive()) core->give_back(std::move(connection));
  }
  co_return got;
}

net::awaitable<Result<void>> StreamState::receive() {
  if (inflater) co_return co_await receive_inflated();
  auto got = co_await read_wire();
  if (!got) co_return got.error();
  if (auto counted = count(*got); !counted) co_return counted.error();
  pending.append(chunk.get(), *got);
  done = wire_done;
  co_return Result<void>();
}

net::awaitable<Result<void>> StreamState::receive_inflated() {
  for (;;) {
    // Inflated straight into `pending`, at most one chunk's worth at a time: memory follows the inflated bytes
    // handed out, never what the compressed bytes could become.
    const size_t before = pending.size();
    pending.resize(before + kChunkSize);
    auto made = inflater->inflate(pending.data() + before, kChunkSize);
    pending.resize(before + (made ? *made : 0));
    if (!made) co_return failure(display_app_error(made.error()));
    if (*made > 0) co_return count(*made);
    if (wire_done) {
      if (auto finished = inflater->finish(); !finished) co_return failure(display_app_error(finished.error()));
      done = true;
      co_return Result<void>();
    }
    auto got = co_await read_wire();
    if (!got) co_return got.error();
    inflater->give(std::string_view(chunk.get(), *got));
  }
}

}  // namespace detail

BodyStream::BodyStream(std::unique_ptr<detail::StreamState> state) : state_(std::move(state)) {}
BodyStream::BodyStream(BodyStream&&) noexcept = default;
BodyStream& BodyStream::operator=(BodyStream&&) noexcept = default;
BodyStream::~BodyStream() = default;

unsigned BodyStream::status() const { return state_->status; }

std::optional<std::uint64_t> BodyStream::content_length() const {
  auto length = state_->parser->content_length();
  if (!length) return std::nullopt;
  return *length;
}

net::awaitable<Result<std::optional<std::string>>> BodyStream::next_line() {
  auto& s = *state_;
  size_t searched = 0;
  for (;;) {
    auto unread = s.unread();
    if (auto newline = unread.find('\n', searched); newline != std::string_view::npos) {
      std::string line(unread.substr(0, newline));
      s.consumed += newline + 1;
      s.compact();
      co_return std::optional<std::string>(std::move(line));
    }
    if (unread.size() > s.line_limit) co_return stream_error("line exceeds " + mebibytes(s.line_limit), s.streamed);
    if (s.done) {
      if (unread.empty()) co_return std::optional<std::string>();
      std::string last(unread);
      s.consumed = s.pending.size();
      s.compact();
      co_return std::optional<std::string>(std::move(last));
    }
    searched = unread.size();
    s.compact();
    if (auto received = co_await s.receive(); !received) co_return received.error();
  }
}

net::awaitable<Result<std::optional<std::string>>> BodyStream::next_chunk() {
  auto& s = *state_;
  while (s.unread().empty() && !s.done)
    if (auto received = co_await s.receive(); !received) co_return received.error();
  if (s.unread().empty()) co_return std::optional<std::string>();
  std::string out;
  if (s.consumed == 0) {
    out.swap(s.pending);  // (a body read chunk by chunk is handed out as it came: no copy)
  } else {
    out.assign(s.unread());
    s.pending.clear();
  }
  s.consumed = 0;
  co_return std::optional<std::string>(std::move(out));
}

const ClientConfig& Client::config() const { return core_->config; }
const std::string& Client::default_namespace() const { return core_->config.default_namespace; }

net::awaitable<Result<Response>> Client::send(Request request) const {
  auto core = core_;  // the client lives at least as long as its requests
  co_return co_await core->send(std::move(request));
}

net::awaitable<Result<std::string>> Client::request(Request request) const {
  auto core = core_;
  auto response = co_await core->send(std::move(request));
  if (!response) co_return response.error();
  if (response->status / 100 != 2) co_return status_error(response->status, response->body);
  co_return std::move(response->body);
}

net::awaitable<Result<BodyStream>> Client::stream(Request request) const {
  auto core = core_;
  co_return co_await core->stream(std::move(request));
}

net::awaitable<Result<BodyStream>> Client::body(Request request) const {
  auto core = core_;
  co_return co_await core->stream(std::move(request), true);
}

net::awaitable<Result<WebSocket>> Client::websocket(Request request, std::vector<std::string> protocols) const {
  auto core = core_;
  co_return co_await core->websocket(std::move(request), std::move(protocols));
}

Result<Client> build_client(ClientConfig config, ClientOptions options) {
  std::shared_ptr<ssl::context> tls;
  if (config.server.tls) {
    auto made = make_tls_context(config.tls);
    if (!made) return client_error(made.error());
    tls = std::move(*made);
  }
  auto blocking = options.blocking ? *options.blocking : net::any_io_executor(rt::blocking().get_executor());
  return Client(
      std::make_shared<detail::ClientCore>(std::move(config), std::move(options), std::move(tls), std::move(blocking)));
}

}  // namespace qm::kube
