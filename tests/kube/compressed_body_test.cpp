// Compressed answers through the client: what it asks for, what it reads in any pieces, and how broken or
// inflating bodies end (with the same caps as plain ones, counted on the inflated bytes).
#include <gtest/gtest.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <memory>
#include <mutex>

#include "kube/client.hpp"
#include "support/app_error_matchers.hpp"
#include "support/gzip.hpp"
#include "support/run.hpp"
#include "support/test_servers.hpp"

namespace {
namespace net = boost::asio;
using qm::test::client_of;
using qm::test::gzip;
using qm::test::HostileServer;
using qm::test::run;
constexpr auto token = net::as_tuple(net::use_awaitable);

// One answer: its Content-Encoding and body bytes, written in chunks of `piece` bytes, `repeat` times over.
struct Answer {
  std::string encoding = "gzip";
  std::string body;
  size_t piece = 16 * 1024;
  int repeat = 1;
};

// A server giving `answer` to every request, keeping each request's head.
class AnsweringServer {
 public:
  explicit AnsweringServer(Answer answer)
      : heads_(std::make_shared<Heads>()),
        server_([answer = std::move(answer), heads = heads_](HostileServer::Stream& s) {
          return serve(s, answer, heads);
        }) {}
  qm::kube::Client client(qm::kube::ClientOptions options = {}) const { return client_of(server_, {}, options); }
  std::vector<std::string> heads() const {
    std::lock_guard lock(heads_->mutex);
    return heads_->seen;
  }

 private:
  struct Heads {
    std::mutex mutex;
    std::vector<std::string> seen;
  };
  static net::awaitable<void> serve(HostileServer::Stream& stream, const Answer& answer, std::shared_ptr<Heads> heads) {
    std::string head = co_await qm::test::read_request_head(stream);
    if (head.empty()) co_return;
    {
      std::lock_guard lock(heads->mutex);
      heads->seen.push_back(head);
    }
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Encoding: " + answer.encoding +
                        "\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n";
    if (auto [ec, n] = co_await net::async_write(stream, net::buffer(reply), token); ec) co_return;
    for (int round = 0; round < answer.repeat; ++round) {
      for (size_t at = 0; at < answer.body.size(); at += answer.piece) {
        auto piece = std::string_view(answer.body).substr(at, answer.piece);
        char size[32];
        std::string chunk(size, std::snprintf(size, sizeof size, "%zx\r\n", piece.size()));
        chunk.append(piece).append("\r\n");
        if (auto [ec, n] = co_await net::async_write(stream, net::buffer(chunk), token); ec) co_return;
      }
    }
    co_await net::async_write(stream, net::buffer(std::string_view("0\r\n\r\n")), token);
  }

  std::shared_ptr<Heads> heads_;
  HostileServer server_;
};

qm::kube::Request list_request() {
  qm::kube::Request r;
  r.path = "/api/v1/pods";
  return r;
}

// Every line of a streamed body, or the failure that ended it with the count of lines before it.
struct StreamRead {
  std::vector<std::string> lines;
  std::optional<qm::AppError> failure;
};
StreamRead read_lines(const qm::kube::Client& client, qm::kube::Request request) {
  // One coroutine for the whole body: a hop to the runtime per line would cost more than the reading.
  auto read = [](qm::kube::Client client, qm::kube::Request request) -> net::awaitable<StreamRead> {
    StreamRead out;
    auto stream = co_await client.stream(std::move(request));
    if (!stream) {
      out.failure = stream.error();
      co_return out;
    }
    for (;;) {
      auto line = co_await stream->next_line();
      if (!line) {
        out.failure = line.error();
        co_return out;
      }
      if (!*line) co_return out;
      out.lines.push_back(std::move(**line));
    }
  };
  return run(read(client, std::move(request)));
}

std::string event_lines(size_t bytes) {
  std::string text;
  for (unsigned i = 0; text.size() < bytes; ++i)
    text += "{\"type\":\"ADDED\",\"object\":{\"metadata\":{\"name\":\"pod-" + std::to_string(i) + "\"}}}\n";
  return text;
}

std::vector<std::string> split_lines(std::string_view text) {
  std::vector<std::string> lines;
  while (!text.empty()) {
    auto end = text.find('\n');
    lines.emplace_back(text.substr(0, end));
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
  }
  return lines;
}

TEST(CompressedBody, RequestsAskForGzipExceptFollowedLogs) {
  const std::string text = event_lines(2000);
  AnsweringServer server({.body = gzip(text)});
  auto client = server.client();
  auto whole = run(client.send(list_request()));
  ASSERT_TRUE(whole.has_value()) << qm::display_app_error(whole.error());
  EXPECT_EQ(whole->status, 200u);
  EXPECT_EQ(whole->content_type, "application/json");
  EXPECT_EQ(whole->body, text);

  auto log = list_request();
  log.open_ended = true;  // a followed log
  log.streamed = "log";
  auto followed = read_lines(client, std::move(log));
  ASSERT_FALSE(followed.failure) << qm::display_app_error(*followed.failure);
  EXPECT_EQ(followed.lines, split_lines(text)) << "a compressed answer is read all the same";

  auto heads = server.heads();
  ASSERT_EQ(heads.size(), 2u);
  EXPECT_NE(heads[0].find("\r\nAccept-Encoding: gzip\r\n"), std::string::npos) << heads[0];
  EXPECT_EQ(heads[1].find("Accept-Encoding"), std::string::npos) << heads[1];
}

TEST(CompressedBody, ReadWholeAndStreamedTheBytesAreTheSameInAnyPieces) {
  const std::string text = event_lines(200 * 1024);
  const std::string packed = gzip(text);
  for (size_t piece : {size_t{3}, size_t{1000}, packed.size()}) {
    SCOPED_TRACE("chunks of " + std::to_string(piece) + " bytes");
    AnsweringServer server({.body = packed, .piece = piece});
    auto client = server.client();
    auto whole = run(client.request(list_request()));
    ASSERT_TRUE(whole.has_value()) << qm::display_app_error(whole.error());
    EXPECT_TRUE(*whole == text);
    auto streamed = read_lines(client, list_request());
    ASSERT_FALSE(streamed.failure) << qm::display_app_error(*streamed.failure);
    EXPECT_EQ(streamed.lines, split_lines(text));
  }
}

TEST(CompressedBody, BrokenBodiesFailWithClearTexts) {
  const std::string text = event_lines(100 * 1024);
  const std::string packed = gzip(text);
  std::string bad_check = packed;
  bad_check[bad_check.size() - 8] ^= 0x5a;  // the trailer's CRC-32
  struct {
    const char* description;
    Answer answer;
    std::string cause;
    bool lines_first;  // the lines before the fault arrive first
  } cases[] = {
      {"cut short, the framing complete",
       {.body = packed.substr(0, packed.size() / 2)},
       "truncated gzip-compressed body: it ends before the compressed data does",
       true},
      {"a check sum that does not match",
       {.body = bad_check},
       "corrupt gzip-compressed body (incorrect data check)",
       true},
      {"not compressed at all", {.body = text}, "corrupt gzip-compressed body (incorrect header check)", false},
      {"a coding never asked for",
       {.encoding = "br", .body = text},
       "the answer's Content-Encoding \"br\" cannot be read",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.description);
    AnsweringServer server(c.answer);
    auto client = server.client();
    EXPECT_APP_ERROR(run(client.send(list_request())), "BeastError: " + c.cause);
    auto streamed = read_lines(client, list_request());
    ASSERT_TRUE(streamed.failure.has_value());
    EXPECT_EQ(qm::display_app_error(*streamed.failure), "Error reading events stream: " + c.cause);
    if (c.lines_first) {
      EXPECT_GT(streamed.lines.size(), 100u);
      EXPECT_EQ(streamed.lines.front(), split_lines(text).front());
    } else {
      EXPECT_TRUE(streamed.lines.empty());
    }
  }
}

TEST(CompressedBody, ABodyThatInflatesPastTheCapFailsWithTheCapsText) {
  // 8 GiB once inflated, 16 MiB at a time in gzip members of a few kilobytes each: a client that inflated a body
  // whole before counting it would never come back.
  std::string lines;
  while (lines.size() < size_t{16} << 20) lines += "{\"type\":\"ADDED\",\"object\":{\"kind\":\"Pod\"}}\n";
  const std::string member = gzip(lines);
  ASSERT_LT(member.size(), size_t{64} << 10);
  qm::kube::ClientOptions options;
  EXPECT_EQ(options.body_limit, size_t{512} << 20);
  options.body_limit = 4 << 20;  // the same code path as the real 512 MiB, in a fraction of the time
  {
    AnsweringServer server({.body = member, .repeat = 512});
    auto client = server.client(options);
    EXPECT_APP_ERROR(run(client.send(list_request())), "BeastError: response body exceeds 4 MiB");
    auto streamed = read_lines(client, list_request());
    ASSERT_TRUE(streamed.failure.has_value());
    EXPECT_EQ(qm::display_app_error(*streamed.failure), "Error reading events stream: response body exceeds 4 MiB");
    EXPECT_GT(streamed.lines.size(), 100000u) << "every whole line before the cap was delivered";
  }
  {
    // One endless line: the line cap, on the inflated bytes as well.
    options.line_limit = 1 << 20;
    AnsweringServer server({.body = gzip(std::string(size_t{16} << 20, 'a')), .repeat = 512});
    auto streamed = read_lines(server.client(options), list_request());
    ASSERT_TRUE(streamed.failure.has_value());
    EXPECT_EQ(qm::display_app_error(*streamed.failure), "Error reading events stream: line exceeds 1 MiB");
  }
}

}  // namespace
