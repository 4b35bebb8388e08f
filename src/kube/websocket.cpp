/*
 * Opens a websocket to the API server and carries whole messages over it. ClientCore::websocket()
 * obtains a credential, connects, moves the plain or TLS stream into a WebSocketState and performs
 * the upgrade there; the finished state passes to a WebSocket, whose methods all work on it.
 * Stream failures come back as error results instead of exceptions, except in close(), which drops
 * them.
 */
#include "kube/websocket.hpp"

#include <algorithm>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "kube/client_core.hpp"
#include "kube/errors.hpp"
#include "runtime/clock.hpp"

namespace qm::kube {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using namespace net::experimental::awaitable_operators;

namespace {
// Completions deliver their error code in a tuple instead of throwing, so each caller unpacks it
// with a structured binding.
constexpr auto token = net::as_tuple(net::use_awaitable);
constexpr size_t kMessageLimit = 16u << 20;  // one exec or port-forward frame is far smaller
constexpr auto kHandshakeTimeout = std::chrono::seconds(30);
// The error text in write() spells out this number, so the two must change together.
constexpr auto kWriteTimeout = std::chrono::seconds(295);
}  // namespace

namespace detail {

// Lives on the heap behind a unique_ptr, so moving a WebSocket leaves the stream and the buffer
// where a suspended operation expects them.
struct WebSocketState {
  std::variant<websocket::stream<PlainStream>, websocket::stream<TlsStream>> ws;
  std::shared_ptr<ClientCore> core;  // the clock and the configuration outlive every websocket
  std::string protocol;
  // Holds the message being read; read() empties it before it returns a message.
  beast::flat_buffer buffer;

  template <class... Args>
  explicit WebSocketState(Args&&... args) : ws(std::forward<Args>(args)...) {}
  // The callable must return the same type for both stream kinds, as std::visit demands.
  template <class F>
  auto visit(F&& f) {
    return std::visit(std::forward<F>(f), ws);
  }
};

net::awaitable<Result<WebSocket>> ClientCore::websocket(Request request, std::vector<std::string> protocols) {
  // At most two passes: only a 401 on the first one leads to a second, with a freshly fetched
  // credential and a new connection.
  for (int auth_attempt = 0;; ++auth_attempt) {
    auto credential = co_await credentials.current();
    if (!credential) co_return credential.error();
    auto made = co_await connect(credential->tls);
    if (!made) co_return made.error();
    auto connection = std::move(*made);
    connection->tcp().expires_never();  // the websocket keeps its own time-outs

    std::unique_ptr<WebSocketState> state;
    if (auto* tls = std::get_if<TlsStream>(&connection->stream)) {
      state = std::make_unique<WebSocketState>(std::in_place_type<websocket::stream<TlsStream>>, std::move(*tls));
    } else {
      state = std::make_unique<WebSocketState>(std::in_place_type<websocket::stream<PlainStream>>,
                                               std::move(std::get<PlainStream>(connection->stream)));
    }
    state->core = shared_from_this();
    std::string offered;
    // Joins the names in the caller's order of preference, for example "v5.channel.k8s.io,
    // v4.channel.k8s.io".
    for (const auto& p : protocols) offered += (offered.empty() ? "" : ", ") + p;
    state->visit([&](auto& ws) {
      ws.read_message_max(kMessageLimit);
      // Only the handshake is bounded; there is no idle limit and no keep-alive ping, so a silent
      // stream stays open.
      websocket::stream_base::timeout timeouts{kHandshakeTimeout, websocket::stream_base::none(), false};
      ws.set_option(timeouts);
      // The decorator runs while the handshake builds its request, so it may refer to `offered`,
      // which lives until the end of this pass.
      ws.set_option(websocket::stream_base::decorator(
          [&, authorization = credential->authorization](websocket::request_type& req) {
            req.set(http::field::user_agent, kUserAgent);
            if (!authorization.empty()) req.set(http::field::authorization, authorization);
            if (!offered.empty()) req.set(http::field::sec_websocket_protocol, offered);
          }));
    });
    websocket::response_type response;
    std::string target = request_target(request);
    auto [ec] = co_await state->visit(
        [&](auto& ws) { return ws.async_handshake(response, config.server.authority(), target, token); });
    if (!ec) {
      if (auto chosen = response.find(http::field::sec_websocket_protocol); chosen != response.end())
        state->protocol = std::string(chosen->value());
      // A server that speaks none of the offered subprotocols would frame its messages some other way.
      if (!protocols.empty() && std::find(protocols.begin(), protocols.end(), state->protocol) == protocols.end()) {
        co_return client_error("failed to upgrade to a WebSocket connection: " +
                               (state->protocol.empty() ? std::string("the server chose no subprotocol")
                                                        : "the server chose the subprotocol \"" + state->protocol +
                                                              "\", which was not offered"));
      }
      co_return WebSocket(std::move(state));
    }
    unsigned status = response.result_int();
    // Retries only if refused() returns true for the credential just used; a second 401 falls
    // through to the errors below.
    if (status == 401 && auth_attempt == 0 && credentials.refused(*credential)) continue;
    if (status != 0 && status != 101 && !response.body().empty()) {
      auto answer = status_error(status, response.body());
      // Only an answer that is a Status is shown as one; anything else says the upgrade failed.
      if (answer.status_details() && answer.status_details()->reason != "Failed to parse error data") co_return answer;
    }
    std::string why = status != 0
                          ? "the server answered " + std::to_string(status) + " " + std::string(response.reason())
                          : ec.message();
    co_return client_error("failed to upgrade to a WebSocket connection: " + why);
  }
}

}  // namespace detail

WebSocket::WebSocket(std::unique_ptr<detail::WebSocketState> state) : state_(std::move(state)) {}
// A moved-from WebSocket has no state, and its other methods dereference it unchecked: only
// destroy it or assign to it.
WebSocket::WebSocket(WebSocket&&) noexcept = default;
WebSocket& WebSocket::operator=(WebSocket&&) noexcept = default;
// Defaulted here because WebSocketState is incomplete in the header, and the unique_ptr needs the
// full type to delete it.
WebSocket::~WebSocket() = default;

const std::string& WebSocket::protocol() const { return state_->protocol; }

net::awaitable<Result<std::optional<std::string>>> WebSocket::read() {
  auto& s = *state_;
  auto [ec, n] = co_await s.visit([&](auto& ws) { return ws.async_read(s.buffer, token); });
  // A close is a success without a value, which keeps it distinct from an empty message, returned
  // as an empty string.
  if (ec == websocket::error::closed) co_return std::optional<std::string>();
  if (ec) co_return stream_error(ec.message());
  std::string message(static_cast<const char*>(s.buffer.data().data()), s.buffer.size());
  // Without this the next async_read would append to the old bytes, and the old message would be
  // returned again in front of the new one.
  s.buffer.consume(s.buffer.size());
  co_return std::optional<std::string>(std::move(message));
}

// Takes the message by value so that the coroutine frame owns the bytes: net::buffer() only points
// at them while the write is suspended.
net::awaitable<Result<void>> WebSocket::write(std::string message) {
  auto& s = *state_;
  auto send = [&]() -> net::awaitable<boost::system::error_code> {
    auto [ec, n] = co_await s.visit([&](auto& ws) {
      ws.binary(true);
      return ws.async_write(net::buffer(message), token);
    });
    co_return ec;
  };
  // A write that cannot proceed for this long fails; the read alongside keeps no time-out.
  auto outcome = co_await (send() || s.core->clock->sleep_for(kWriteTimeout));
  if (outcome.index() == 1) co_return stream_error("write timed out after 295 s");
  if (auto ec = std::get<0>(outcome); ec) co_return stream_error(ec.message());
  co_return Result<void>();
}

// The error code arrives in the tuple that is discarded here, so a connection already gone raises
// nothing. The handshake time-out of the stream also bounds the closing handshake.
net::awaitable<void> WebSocket::close() {
  auto& s = *state_;
  co_await s.visit([&](auto& ws) { return ws.async_close(websocket::close_code::normal, token); });
}

}  // namespace qm::kube
