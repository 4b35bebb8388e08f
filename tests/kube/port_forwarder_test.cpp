// The port-forward protocol of the client against scripted websocket servers: the request, the port-number
// messages that open each channel, the error channel, and the end of a stream whose writing was shut down.
#include "kube/port_forwarder.hpp"

#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <functional>
#include <mutex>

#include "kube/client.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"
#include "support/test_servers.hpp"

namespace {
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = boost::beast::http;
namespace websocket = boost::beast::websocket;
using qm::test::client_of;
using qm::test::HostileServer;
using qm::test::run;
// Completions arrive as tuples led by the error code, which the structured bindings below unpack;
// a closed connection is thus an ordinary result and not an exception.
constexpr auto token = net::as_tuple(net::use_awaitable);
// The path of the pod collection; the client adds the pod's name and "/portforward" to it.
constexpr const char* kPods = "/api/v1/namespaces/shop/pods";

using ServerSocket = websocket::stream<HostileServer::Stream&>;

// A websocket server that chooses v4.channel.k8s.io, notes the request, then runs the test's script and records
// every message the client sent until the client closes.
struct ScriptedServer {
  // Tests brace-initialise the struct with the script alone, so this has to stay the first member.
  std::function<net::awaitable<void>(ServerSocket&)> script;
  // Guards `request` and `received`, which the serving coroutine writes and the test thread reads.
  std::mutex mutex;
  std::string request;                // "{target} | {offered protocols}"
  std::vector<std::string> received;  // messages after the script, in order

  // The handler keeps `this`, so a ScriptedServer must outlive the HostileServer that runs it. The
  // tests declare it first, which destroys it last.
  HostileServer::Serve serve() {
    return [this](HostileServer::Stream& stream) -> net::awaitable<void> {
      beast::flat_buffer buffer;
      http::request<http::string_body> upgrade;
      // The upgrade request is read by hand so that its target and offered protocols can be noted;
      // `async_accept` below then completes the handshake from the parsed request.
      auto [rec, n] = co_await http::async_read(stream, buffer, upgrade, token);
      if (rec) co_return;
      {
        // The inner block frees the mutex before the next `co_await`. Held over a suspension, it
        // could block other threads or be unlocked on a different one.
        std::lock_guard lock(mutex);
        request = std::string(upgrade.target()) + " | " + std::string(upgrade[http::field::sec_websocket_protocol]);
      }
      ServerSocket ws(stream);
      // The decorator edits the handshake response, so it must be set before the accept. It names
      // v4 although the client offers v5 first.
      ws.set_option(websocket::stream_base::decorator(
          [](websocket::response_type& res) { res.set(http::field::sec_websocket_protocol, "v4.channel.k8s.io"); }));
      if (auto [aec] = co_await ws.async_accept(upgrade, token); aec) co_return;
      // Channel bytes and port numbers are not UTF-8 text in general, which a text message would
      // have to be.
      ws.binary(true);
      co_await script(ws);
      // Reading on after the script does more than record: Beast answers the client's close frame
      // inside a read, so without this loop the closing handshake would not finish.
      for (;;) {
        beast::flat_buffer message;
        auto [ec, size] = co_await ws.async_read(message, token);
        if (ec) co_return;
        // Taken only once the message is there and released at the end of the turn, before the
        // next read suspends.
        std::lock_guard lock(mutex);
        received.push_back(beast::buffers_to_string(message.data()));
      }
    };
  }
};

// The port as two bytes, low byte first: 8080 is 0x1f90 and becomes 0x90 0x1f. Port 80 has a zero
// high byte, so the result has to be handled as a sized string, not as a C string.
std::string port_bytes(std::uint16_t port) { return {static_cast<char>(port & 0xff), static_cast<char>(port >> 8)}; }

// Owns `message` so that the buffer lasts until the write completes. A write error is dropped: a
// script simply runs on if the client has already left.
net::awaitable<void> send(ServerSocket& ws, std::string message) {
  co_await ws.async_write(net::buffer(message), token);
}

// The next message with its leading channel byte, or "" if reading failed.
net::awaitable<std::string> receive(ServerSocket& ws) {
  beast::flat_buffer message;
  auto [ec, size] = co_await ws.async_read(message, token);
  co_return ec ? "" : beast::buffers_to_string(message.data());
}

TEST(PortForwarder, RequestNamesThePortAndOffersBothProtocols) {
  ScriptedServer server{[](ServerSocket& ws) -> net::awaitable<void> {
    // A forwarded port has a data channel and an error channel, here 0 and 1. Each is opened by a
    // message made of the channel byte and the port.
    co_await send(ws, std::string(1, '\0') + port_bytes(8080));
    co_await send(ws, std::string(1, '\1') + port_bytes(8080));
  }};
  HostileServer https(server.serve());
  auto client = client_of(https);
  // The lambda is called on the spot. Its closure is a temporary that lives until the whole
  // expression ends, so the captured references hold while `run` drives the coroutine.
  auto outcome = run([&]() -> net::awaitable<qm::Result<void>> {
    std::vector<std::uint16_t> ports{8080};
    auto forwarder = co_await qm::kube::port_forward(client, kPods, "web-0", ports);
    if (!forwarder) co_return forwarder.error();
    // Nobody takes the stream and the server sends no close of its own, yet the join must still
    // come to a successful end.
    co_return co_await forwarder->join();
  }());
  EXPECT_TRUE(outcome.has_value()) << qm::display_app_error(outcome.error());
  std::lock_guard lock(server.mutex);
  EXPECT_EQ(server.request,
            "/api/v1/namespaces/shop/pods/web-0/portforward?ports=8080 | v5.channel.k8s.io, v4.channel.k8s.io");
}

TEST(PortForwarder, RequestChecks) {
  struct {
    const char* description;
    std::vector<std::uint16_t> ports;
    const char* pod;
    const char* error;  // "" when the request is built
    const char* target;
  } cases[] = {
      {"one port", {8080}, "web-0", "", "/api/v1/namespaces/shop/pods/web-0/portforward?ports=8080"},
      {"several ports joined with a comma",
       {80, 443},
       "web-0",
       "",
       "/api/v1/namespaces/shop/pods/web-0/portforward?ports=80%2C443"},
      {"no ports", {}, "web-0", "port forward: no ports given", ""},
      {"a port twice", {80, 81, 80}, "web-0", "port forward: a port is given twice", ""},
      {"a pod name that is no path segment", {80}, "../x", "invalid path segment \"../x\"", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    auto request = qm::kube::port_forward_request(kPods, c.pod, c.ports);
    if (*c.error != '\0') {
      EXPECT_FALSE(request.has_value());
      if (!request.has_value()) {
        // Looks for the text anywhere in the message, so the table need not spell out what
        // surrounds it.
        EXPECT_NE(qm::display_app_error(request.error()).find(c.error), std::string::npos)
            << qm::display_app_error(request.error());
      }
      continue;
    }
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->path + "?" + request->query.encoded(), c.target);
  }
  std::vector<std::uint16_t> many;
  // The ports are all different, so the check for duplicates cannot be what refuses them; dropping
  // one leaves exactly the 128 that are allowed.
  for (std::uint16_t p = 1; p <= 129; ++p) many.push_back(p);
  EXPECT_FALSE(qm::kube::port_forward_request(kPods, "web-0", many).has_value()) << "more than 128 ports";
  many.pop_back();
  EXPECT_TRUE(qm::kube::port_forward_request(kPods, "web-0", many).has_value()) << "128 ports";
}

// What the client saw of one port: the bytes read until the stream's end, whether a write still went through,
// the join's outcome and the kept error text.
struct Seen {
  std::string read;
  // Set from a write tried after reading has ended; true means that the stream took no more bytes.
  bool write_refused = false;
  qm::Result<void> joined;
  std::optional<std::string> error_text;
};

// Forwards one port, reads its stream to the end, tries one write and then joins. What goes wrong
// is put into the result, so that each test can judge it.
Seen forward_and_read(HostileServer& https, std::uint16_t port) {
  auto client = client_of(https);
  return run([&]() -> net::awaitable<Seen> {
    Seen seen;
    std::vector<std::uint16_t> ports{port};
    auto forwarder = co_await qm::kube::port_forward(client, kPods, "web-0", ports);
    if (!forwarder) {
      // A failure to open the forward is reported in the same place as a failed join, so callers
      // look at one field.
      seen.joined = forwarder.error();
      co_return seen;
    }
    {
      // The enclosing block destroys the stream before the join is awaited.
      auto stream = forwarder->take_stream(port);
      EXPECT_TRUE(stream.has_value());
      EXPECT_FALSE(forwarder->take_stream(port).has_value()) << "a stream is taken once";
      char buffer[64];
      for (;;) {
        // Zero bytes is the end of the stream. A message longer than the 64-byte buffer would take
        // several turns.
        auto n = co_await stream->read(buffer);
        if (!n || *n == 0) break;
        seen.read.append(buffer, *n);
      }
      seen.write_refused = !(co_await stream->write("more"));
    }
    seen.error_text = forwarder->error_text(port);
    seen.joined = co_await forwarder->join();
    co_return seen;
  }());
}

TEST(PortForwarder, APortNumberMessageThatIsWrongEndsTheConnection) {
  // Built by count, because a literal "\0" converted to a string would be empty.
  const std::string data(1, '\0'), error(1, '\1');
  struct {
    const char* description;
    std::vector<std::string> messages;
    const char* text;
  } cases[] = {
      {"three bytes", {data + port_bytes(8080) + "x"}, "the server opened channel 0 without the port number 8080"},
      {"one byte", {data + "\x90"}, "the server opened channel 0 without the port number 8080"},
      {"another port", {data + port_bytes(8081)}, "the server opened channel 0 without the port number 8080"},
      {"big-endian", {data + "\x1f\x90"}, "the server opened channel 0 without the port number 8080"},
      {"on the error channel",
       {data + port_bytes(8080), error + port_bytes(80)},
       "the server opened channel 1 without the port number 8080"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    // Captures the loop's case by reference, which works because both servers are destroyed within
    // the same turn. Sent big-endian, 8080 would read as 0x901f, or 36895, and is refused like any
    // other wrong port.
    ScriptedServer server{[&](ServerSocket& ws) -> net::awaitable<void> {
      for (const auto& message : c.messages) co_await send(ws, message);
      // Follows the faulty message at once; the empty `read` below shows that data behind a bad
      // opening is not passed on.
      co_await send(ws, data + "never delivered");
    }};
    HostileServer https(server.serve());
    Seen seen = forward_and_read(https, 8080);
    EXPECT_EQ(seen.read, "") << "the stream ends";
    EXPECT_TRUE(seen.write_refused);
    EXPECT_APP_ERROR(seen.joined, std::string("port forward: ") + c.text);
  }
}

TEST(PortForwarder, TheErrorTextIsKeptAndDataGoesOn) {
  ScriptedServer server{[](ServerSocket& ws) -> net::awaitable<void> {
    // The error channel is opened first here, so the client may not rely on the order of the two
    // openings.
    co_await send(ws, std::string(1, '\1') + port_bytes(8080));
    co_await send(ws, std::string(1, '\0') + port_bytes(8080));
    // After its opening message, channel 1 carries error text. It is kept for `error_text` and
    // neither ends the data nor mixes with it.
    co_await send(ws, std::string("\1", 1) + "dial failed");
    co_await send(ws, std::string("\0", 1) + "first ");
    // One port uses only channels 0 and 1, so this message must be skipped without breaking the
    // connection.
    co_await send(ws, std::string("\3", 1) + "a channel of no requested port");
    co_await send(ws, std::string("\0", 1) + "second");
    co_await ws.async_close(websocket::close_code::normal, token);
  }};
  HostileServer https(server.serve());
  Seen seen = forward_and_read(https, 8080);
  EXPECT_EQ(seen.read, "first second");
  EXPECT_EQ(seen.error_text, "dial failed");
  EXPECT_TRUE(seen.write_refused) << "the connection ended with the server's close";
  // A normal close counts as success even though an error text was kept; callers have to ask for
  // that text separately.
  EXPECT_TRUE(seen.joined.has_value()) << qm::display_app_error(seen.joined.error());
}

TEST(PortForwarder, ShuttingDownWritingEndsReadingAndClosesAfterTheQueuedBytes) {
  // The server answers the first message at once, while the rest of the queued bytes is still on its way: that
  // answer comes after the shutdown and must not reach the reading side.
  std::string first;
  ScriptedServer server{[&first](ServerSocket& ws) -> net::awaitable<void> {
    co_await send(ws, std::string(1, '\0') + port_bytes(8080));
    co_await send(ws, std::string(1, '\1') + port_bytes(8080));
    // Takes the first data message out of the script, so it is missing from `received` and is put
    // back in front when the bytes are compared.
    first = co_await receive(ws);
    co_await send(ws, std::string(1, '\0') + "late answer");
  }};
  HostileServer https(server.serve());
  auto client = client_of(https);
  std::string queued(4 << 20, 'q');
  // Marks each 4 KiB block with a letter from a to z in turn, so that lost or swapped messages
  // show. The first 32 KiB carries a to h, the next i to p; the pattern repeats after 13 such
  // messages.
  for (std::size_t i = 0; i < queued.size(); i += 4096) queued[i] = static_cast<char>('a' + i / 4096 % 26);
  auto outcome = run([&]() -> net::awaitable<std::pair<std::size_t, qm::Result<void>>> {
    std::vector<std::uint16_t> ports{8080};
    auto forwarder = co_await qm::kube::port_forward(client, kPods, "web-0", ports);
    // 99 stands for a forward that did not open and 98 for a read that failed; both differ from
    // the 0 expected at the end of the stream.
    if (!forwarder) co_return std::pair{std::size_t{99}, qm::Result<void>(forwarder.error())};
    auto stream = forwarder->take_stream(8080);
    EXPECT_TRUE(co_await stream->write(queued));
    // An empty write succeeds but must put nothing on the wire, which the size check on the
    // received messages confirms.
    EXPECT_TRUE(co_await stream->write(""));
    stream->shutdown_write();
    EXPECT_FALSE(co_await stream->write("x")) << "no writes after the shutdown";
    char buffer[64];
    auto read = co_await stream->read(buffer);
    // Lets go of the stream before joining, as the helper above does with its block.
    stream.reset();
    co_return std::pair{read ? *read : std::size_t{98}, co_await forwarder->join()};
  }());
  EXPECT_EQ(outcome.first, 0u) << "the reading side ended with the writing side";
  EXPECT_TRUE(outcome.second.has_value());
  std::lock_guard lock(server.mutex);
  std::string arrived = first;
  for (const std::string& message : server.received) {
    ASSERT_GT(message.size(), 1u) << "no empty data message";
    ASSERT_EQ(message[0], '\0') << "data channel";
    arrived += message;
  }
  std::string expected;
  // Expects messages of 32 KiB with a channel byte in front of each: 128 of them, 4,194,432 bytes
  // in all. A change to the client's message size changes this sum.
  for (std::size_t i = 0; i < queued.size(); i += 32 * 1024) expected += '\0' + queued.substr(i, 32 * 1024);
  EXPECT_TRUE(arrived == expected) << "every queued byte, in order, before the close (" << arrived.size() << " of "
                                   << expected.size() << " bytes with channel bytes)";
}

}  // namespace
