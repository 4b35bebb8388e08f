// Servers that misbehave: the client's memory stays bounded and other contexts never wait for them.
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/json/object.hpp>
#include <future>

#include "kube/client.hpp"
#include "kube/config.hpp"
#include "kube/text.hpp"
#include "runtime/runtime.hpp"
#include "support/app_error_matchers.hpp"
#include "support/run.hpp"
#include "support/sim.hpp"
#include "support/test_servers.hpp"

namespace {
namespace net = boost::asio;
namespace json = boost::json;
using qm::test::client_of;
using qm::test::HostileServer;
using qm::test::run;
// With `as_tuple` an awaited operation yields its error code as the first tuple element instead of
// throwing, so a client that hangs up ends a serving coroutine by a plain `co_return`.
constexpr auto token = net::as_tuple(net::use_awaitable);

// Answers every request with a chunked 200 and then whatever `body` writes.
HostileServer::Serve chunked(std::function<net::awaitable<void>(HostileServer::Stream&)> body) {
  // The coroutine reads `body` through the closure, not from its own frame, so the returned
  // handler has to outlive each coroutine it starts.
  return [body](HostileServer::Stream& stream) -> net::awaitable<void> {
    std::string request = co_await qm::test::read_request_head(stream);
    if (request.empty()) co_return;
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
    // `head` lives in the coroutine frame and therefore stays valid while the write is suspended.
    if (auto [ec, n] = co_await net::async_write(stream, net::buffer(head), token); ec) co_return;
    co_await body(stream);
  };
}

// Frames `data` as one HTTP chunk: the size in hex, CRLF, the bytes, CRLF. 64 KiB goes out behind
// "10000". Empty `data` gives "0" and a blank line, which ends the body, so pass it only as the
// last chunk. False means the write failed and the caller should stop.
net::awaitable<bool> write_chunk(HostileServer::Stream& stream, std::string_view data) {
  char size[32];
  int n = std::snprintf(size, sizeof size, "%zx\r\n", data.size());
  std::string chunk(size, n);
  chunk += data;
  chunk += "\r\n";
  auto [ec, w] = co_await net::async_write(stream, net::buffer(chunk), token);
  co_return !ec;
}

// Takes `piece` by value because callers return this awaitable out of their lambda: a reference to
// their local or temporary string would dangle before the first write. A failed write is the only
// way out of the loop.
net::awaitable<void> repeat_forever(HostileServer::Stream& stream, std::string piece) {
  for (;;) {
    bool written = co_await write_chunk(stream, piece);
    if (!written) co_return;
  }
}

qm::kube::Request watch_request() {
  qm::kube::Request r;
  r.path = "/api/v1/pods";
  r.query.add("watch", "true");
  return r;
}

TEST(HostileServer, AnEndlessLineFailsAtTheLineLimit) {
  // The chunks hold no line feed, so the client has to keep gathering one line; 64 of them make up
  // the 4 MiB.
  HostileServer server(
      chunked([](HostileServer::Stream& s) { return repeat_forever(s, std::string(64 * 1024, 'a')); }));
  qm::kube::ClientOptions options;
  // Pins the default before it is lowered, since the rest of the test would not notice a change to
  // it.
  EXPECT_EQ(options.line_limit, size_t{64} << 20);
  options.line_limit = 4 << 20;  // the same code path as the real 64 MiB, in a fraction of the time
  auto client = client_of(server, {}, options);
  auto stream = run(client.stream(watch_request()));
  ASSERT_TRUE(stream.has_value()) << qm::display_app_error(stream.error());
  // The response head was in order, so opening the stream succeeded and the failure shows up only
  // when a line is read.
  EXPECT_APP_ERROR(run(stream->next_line()), "Error reading events stream: line exceeds 4 MiB");
}

TEST(HostileServer, AHugeBodyFailsAtTheBodyLimit) {
  // Short lines keep the line limit out of play, so the total size is what fails.
  HostileServer server(chunked([](HostileServer::Stream& s) {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "{\"type\":\"ADDED\"}\n";
    return repeat_forever(s, lines);
  }));
  qm::kube::ClientOptions options;
  options.body_limit = 4 << 20;
  auto client = client_of(server, {}, options);
  auto stream = run(client.stream(watch_request()));
  ASSERT_TRUE(stream.has_value());
  // Captures nothing and takes the stream as a parameter, so the coroutine does not depend on the
  // closure.
  auto read_all =
      [](qm::kube::BodyStream& s) -> net::awaitable<std::pair<size_t, qm::Result<std::optional<std::string>>>> {
    size_t lines = 0;
    for (;;) {
      auto line = co_await s.next_line();
      // Stops at a failure as well as at the end of the body, and hands back which of them it was
      // together with the count of lines before it.
      if (!line || !*line) co_return std::pair{lines, std::move(line)};
      ++lines;
    }
  };
  auto [lines, last] = run(read_all(*stream));
  EXPECT_APP_ERROR(last, "Error reading events stream: response body exceeds 4 MiB");
  // A line is 17 bytes with its line feed, so 4 MiB holds 246,723 whole ones; 200,000 leaves some
  // margin below that.
  EXPECT_GT(lines, 200000u);  // every whole line before the limit was delivered

  // Read whole, the same body fails the same way.
  qm::kube::Request r;
  r.path = "/api/v1/pods";
  EXPECT_APP_ERROR(run(client.send(r)), "BeastError: response body exceeds 4 MiB");
}

TEST(HostileServer, AnOpenEndedStreamReadsOnPastTheBodyLimit) {
  // A followed log may outgrow any total: only its lines are bounded.
  HostileServer server(chunked([](HostileServer::Stream& s) {
    std::string lines;
    for (int i = 0; i < 1000; ++i) lines += "a line of a followed log\n";
    return repeat_forever(s, lines);
  }));
  qm::kube::ClientOptions options;
  options.body_limit = 4 << 20;
  auto client = client_of(server, {}, options);
  auto request = watch_request();
  // Has to be set before the request is moved into `stream`. It lifts the total limit that the
  // preceding test runs into with the same `body_limit`.
  request.open_ended = true;
  auto stream = run(client.stream(std::move(request)));
  ASSERT_TRUE(stream.has_value());
  auto read_past = [](qm::kube::BodyStream& s, size_t bytes) -> net::awaitable<qm::Result<size_t>> {
    size_t read = 0;
    // Reads to twice the body limit. At 25 bytes a line the loop ends after 335,545 lines, with
    // `read` at 8,388,625.
    while (read <= bytes) {
      auto line = co_await s.next_line();
      if (!line) co_return line.error();
      if (!*line) co_return qm::AppError::other("the body ended");
      // The line comes without its line feed, so one is added to count the bytes of the body.
      read += (*line)->size() + 1;
    }
    co_return read;
  };
  auto read = run(read_past(*stream, 8 << 20));
  ASSERT_TRUE(read.has_value()) << qm::display_app_error(read.error());
  EXPECT_GT(*read, size_t{8} << 20);
}

TEST(HostileServer, InvalidUtf8AndAMissingLastLineFeedArriveAsTheyAre) {
  HostileServer server(chunked([](HostileServer::Stream& s) -> net::awaitable<void> {
    // The chunk ends inside a word: "sec" and the following "ond" must come out as one line, so
    // chunk edges may not be taken for line ends.
    co_await write_chunk(s, "first \xff\xfe line\nsec");
    co_await write_chunk(s, "ond\n\nlast");
    co_await write_chunk(s, "");  // the end of the body
  }));
  auto client = client_of(server);
  auto stream = run(client.stream(watch_request()));
  ASSERT_TRUE(stream.has_value());
  std::vector<std::string> lines;
  while (true) {
    auto line = run(stream->next_line());
    ASSERT_TRUE(line.has_value()) << qm::display_app_error(line.error());
    // An empty optional is the end of the body, while an optional holding "" is an empty line.
    // Testing the string instead would stop before "last".
    if (!*line) break;
    lines.push_back(**line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"first \xff\xfe line", "second", "", "last"}));
}

TEST(HostileServer, ATrickleBlocksNeitherItsOwnLinesNorAnotherContext) {
  // One byte at a time, 50 ms apart, for ever: "a\n" lines.
  HostileServer server(chunked([](HostileServer::Stream& s) -> net::awaitable<void> {
    net::steady_timer timer(s.get_executor());
    for (int i = 0;; ++i) {
      timer.expires_after(std::chrono::milliseconds(50));
      co_await timer.async_wait(token);
      // Even turns send the letter and odd turns the line feed, so a line needs two chunks and
      // about 100 ms.
      bool written = co_await write_chunk(s, i % 2 == 0 ? "a" : "\n");
      if (!written) co_return;
    }
  }));
  qm::test::Sim sim({"--scenario", "empty"});
  auto trickle = client_of(server);
  auto stream = run(trickle.stream(watch_request()));
  ASSERT_TRUE(stream.has_value());
  // A line is handed out as soon as it is complete, not when some buffer fills.
  auto first = run(stream->next_line());
  ASSERT_TRUE(first.has_value() && *first);
  EXPECT_EQ(**first, "a");

  // While the next line trickles in, another context answers at once.
  auto pending = net::co_spawn(qm::rt::io(), stream->next_line(), net::use_future);
  auto config = qm::kube::config_for_context(sim.kubeconfig(), sim.cluster().name);
  ASSERT_TRUE(config.has_value());
  auto other = qm::kube::build_client(std::move(*config));
  ASSERT_TRUE(other.has_value());
  for (int i = 0; i < 20; ++i) {
    qm::kube::Request r;
    r.path = "/api/v1/namespaces";
    ASSERT_TRUE(run(other->request(r)).has_value());
  }
  // Collects the read that was under way during the 20 requests, which shows that they did not
  // disturb it either.
  auto second = pending.get();
  ASSERT_TRUE(second.has_value() && *second);
  EXPECT_EQ(**second, "a");
}

}  // namespace
