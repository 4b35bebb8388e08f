// Websockets to the API server: credentials and subprotocols in the upgrade, messages both ways, refusals.
#include "kube/websocket.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/object.hpp>
#include <mutex>
#include <optional>

#include "kube/client.hpp"
#include "kube/config.hpp"
#include "kube/text.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"
#include "support/test_servers.hpp"

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
namespace json = boost::json;
using qm::test::client_of;
using qm::test::HostileServer;
using qm::test::run;
// Errors come back as the first tuple element, so the server coroutines below can stop quietly
// when a connection ends.
constexpr auto token = net::as_tuple(net::use_awaitable);

// Accepts the upgrade with the first offered subprotocol, records the request, and echoes every message with
// "echo:" in front until the client closes.
struct EchoServer {
  // Three states matter: unset picks the first protocol offered, an empty string makes the server
  // name none, and other text is sent as it stands, offered or not.
  std::optional<std::string> answer_protocol;  // what the server names instead of the first offered one
  // Guards `requests`, which the serving coroutine fills while the test thread may look at it.
  std::mutex mutex;
  std::vector<std::string> requests;  // "{target} | {authorization} | {offered protocols}"

  // The handler refers to this object through `this`, so the EchoServer has to be declared before
  // the HostileServer that uses it.
  HostileServer::Serve serve() {
    return [this](HostileServer::Stream& stream) -> net::awaitable<void> {
      beast::flat_buffer buffer;
      http::request<http::string_body> upgrade;
      // Reading the request here, ahead of the accept, is what makes its headers available for the
      // record and for the choice of protocol.
      auto [rec, n] = co_await http::async_read(stream, buffer, upgrade, token);
      if (rec) co_return;
      std::string offered(upgrade[http::field::sec_websocket_protocol]);
      {
        // Scoped so that the lock is gone before the coroutine suspends in the accept.
        std::lock_guard lock(mutex);
        requests.push_back(std::string(upgrade.target()) + " | " + std::string(upgrade[http::field::authorization]) +
                           " | " + offered);
      }
      websocket::stream<HostileServer::Stream&> ws(stream);
      // Cuts the offer at its first comma: "v5.channel.k8s.io, v4.channel.k8s.io" gives
      // "v5.channel.k8s.io". Without a comma `find` returns npos and the whole offer is taken.
      std::string chosen = answer_protocol.value_or(offered.substr(0, offered.find(',')));
      // Holds its own copy of `chosen` and must be in place before the accept, which builds the
      // response. An empty choice leaves the header out instead of sending it blank.
      ws.set_option(websocket::stream_base::decorator([chosen](websocket::response_type& res) {
        if (!chosen.empty()) res.set(http::field::sec_websocket_protocol, chosen);
      }));
      auto [aec] = co_await ws.async_accept(upgrade, token);
      if (aec) co_return;
      for (;;) {
        beast::flat_buffer message;
        auto [ec, size] = co_await ws.async_read(message, token);
        // The client's close also surfaces as a read error, so this is the normal way out.
        if (ec) co_return;
        std::string reply = "echo:" + beast::buffers_to_string(message.data());
        // The echoed bytes need not be UTF-8, so the reply cannot go out as a text message.
        ws.binary(true);
        auto [wec, w] = co_await ws.async_write(net::buffer(reply), token);
        if (wec) co_return;
      }
    };
  }
};

TEST(WebSocket, UpgradesWithCredentialsAndSubprotocolAndCarriesMessages) {
  EchoServer echo;
  HostileServer server(echo.serve());
  // The user's token must turn up in the upgrade request as "Bearer secret-token", which the
  // recorded line below checks.
  auto client = client_of(server, {{"token", "secret-token"}});
  qm::kube::Request request;
  request.path = "/api/v1/namespaces/default/pods/web-0/exec";
  request.query.add("command", "sh").add("stdin", "true");
  auto socket = run(client.websocket(request, {"v5.channel.k8s.io", "v4.channel.k8s.io"}));
  ASSERT_TRUE(socket.has_value()) << qm::display_app_error(socket.error());
  // The client reports what the server answered, here the first of the two offers.
  EXPECT_EQ(socket->protocol(), "v5.channel.k8s.io");
  {
    std::lock_guard lock(echo.mutex);
    ASSERT_EQ(echo.requests.size(), 1u);
    EXPECT_EQ(echo.requests[0],
              "/api/v1/namespaces/default/pods/web-0/exec?command=sh&stdin=true | Bearer "
              "secret-token | v5.channel.k8s.io, v4.channel.k8s.io");
  }
  // The length is given because the data starts with a zero byte, where a C string would end. The
  // last byte, 0xff, is not valid UTF-8, so this also shows that messages pass through unchanged.
  std::string binary("\x00ls\n\xff", 5);
  ASSERT_TRUE(run(socket->write(binary)).has_value());
  auto answer = run(socket->read());
  ASSERT_TRUE(answer.has_value() && *answer);
  EXPECT_EQ(**answer, "echo:" + binary);
  // Closing makes the server's pending read fail and so ends its echo loop.
  run(socket->close());
}

// Builds a complete plain HTTP response. The Content-Length tells the client where the body stops,
// so it need not wait for the connection to close.
std::string http_answer(std::string_view status, std::string_view body) {
  return "HTTP/1.1 " + std::string(status) + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

// When the body is a Kubernetes Status, its message and reason become the error. Otherwise the
// error falls back to the HTTP status line, and the body, "nope" here, is not shown.
TEST(WebSocket, ARefusedUpgradeShowsTheServersStatus) {
  struct {
    const char* description;
    std::string answer;
    std::string text;
  } cases[] = {
      {"a Status",
       http_answer(
           "403 Forbidden",
           R"({"kind":"Status","apiVersion":"v1","status":"Failure","message":"pods \"web-0\" is forbidden","reason":"Forbidden","code":403})"),
       "pods \"web-0\" is forbidden (Forbidden)"},
      {"no Status", http_answer("400 Bad Request", "nope"),
       "failed to upgrade to a WebSocket connection: the server answered 400 Bad Request"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Answers the upgrade with ordinary HTTP and no websocket handshake. The closure has its own
    // copy of the answer, and the write's buffer points into that copy.
    HostileServer server([answer = c.answer](HostileServer::Stream& stream) -> net::awaitable<void> {
      std::string head = co_await qm::test::read_request_head(stream);
      if (head.empty()) co_return;
      co_await net::async_write(stream, net::buffer(answer), token);
    });
    auto client = client_of(server);
    qm::kube::Request request;
    request.path = "/api/v1/namespaces/default/pods/web-0/exec";
    EXPECT_APP_ERROR(run(client.websocket(request, {"v5.channel.k8s.io"})), c.text);
  }
}

TEST(WebSocket, AServerThatNamesNoOfferedSubprotocolIsRefused) {
  struct {
    const char* description;
    std::string protocol;
    std::string text;
  } cases[] = {
      {"none named", "", "failed to upgrade to a WebSocket connection: the server chose no subprotocol"},
      {"one that was not offered", "channel.k8s.io",
       "failed to upgrade to a WebSocket connection: the server chose the subprotocol \"channel.k8s.io\", which was "
       "not offered"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    EchoServer echo;
    // Assigning "" still sets the optional, so the server names no protocol rather than falling
    // back to the first one offered.
    echo.answer_protocol = c.protocol;
    HostileServer server(echo.serve());
    auto client = client_of(server);
    qm::kube::Request request;
    request.path = "/api/v1/namespaces/default/pods/web-0/exec";
    // The handshake itself succeeds on the server's side in both cases; it is the client that
    // turns the connection down, after comparing the answer with its offers.
    EXPECT_APP_ERROR(run(client.websocket(request, {"v5.channel.k8s.io", "v4.channel.k8s.io"})), c.text);
  }
}

}  // namespace
