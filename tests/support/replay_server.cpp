/*
 * Walks a cluster's lists through a real client, keeps the raw bodies under their request targets,
 * and later answers requests by looking the target up in that map. Capturing follows continue
 * tokens page by page and finds the pod lists to fetch from the namespace pages it has just
 * stored. The server prepares its bodies in the constructor and afterwards reads the map without
 * changing it, so connections can share it without a lock.
 */
#include "support/replay_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/write.hpp>
#include <boost/json.hpp>

#include <array>
#include <cctype>
#include <optional>
#include <stdexcept>
#include <utility>

#include "codec/json.hpp"
#include "runtime/runtime.hpp"
#include "support/gzip.hpp"
#include "table/namespace_lists.hpp"
#include "table/table_requests.hpp"

namespace qm::test {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

// Errors come back as values instead of exceptions, so a client that goes away simply ends its
// coroutine.
constexpr auto token = net::as_tuple(net::use_awaitable);
constexpr std::size_t compress_above = 128 * 1024;

// This string is the map key and is compared byte for byte with the target on the request line.
// The same parameters in another order would be a miss.
std::string target_of(const kube::Request& request) { return request.path + "?" + request.query.encoded(); }

// Asks for `request` and keeps the answer under its target; the answer's continue token, if any.
net::awaitable<std::optional<std::string>> keep(const kube::Client& source, kube::Request request,
                                                CapturedAnswers& answers) {
  // Taken first, because the request is moved from on the next line.
  const std::string target = target_of(request);
  auto body = co_await source.request(std::move(request));
  if (!body) throw std::runtime_error("capturing " + target + ": " + display_app_error(body.error()));
  auto answer = json_parse(*body);
  if (!answer) throw std::runtime_error("capturing " + target + ": not JSON");
  answers[target] = std::move(*body);
  boost::system::error_code ec;
  // With an error code, a missing path gives a null pointer instead of throwing. An absent or
  // empty token both mean the last page.
  const auto* next = answer->find_pointer("/metadata/continue", ec);
  if (!next || !next->is_string() || next->get_string().empty()) co_return std::nullopt;
  co_return std::string(next->get_string());
}

// The token starts empty, so the first page is always asked for; each answer's token then goes
// into the next request.
net::awaitable<void> keep_table_pages(const kube::Client& source, std::string path, CapturedAnswers& answers) {
  std::optional<std::string> next;
  do {
    auto request = table::list_request(path, {}, next);
    table::request_table_response(request);
    next = co_await keep(source, std::move(request), answers);
  } while (next);
}

// The client is taken by value so that it lives in this coroutine's frame, where the helpers
// awaited below can refer to it.
net::awaitable<CapturedAnswers> capture(kube::Client source) {
  CapturedAnswers answers;
  co_await keep_table_pages(source, "/api/v1/pods", answers);
  std::optional<std::string> next;
  do {
    auto request = table::list_request("/api/v1/namespaces", {}, next);
    const std::string target = target_of(request);
    next = co_await keep(source, std::move(request), answers);
    // Parses the body that keep has just stored, to learn the pod path of each namespace on this
    // page.
    auto page = table::read_namespace_page(json::parse(answers[target]), [](std::string_view name) {
      return kube::resource_path("", "v1", "pods", name);
    });
    if (!page) throw std::runtime_error("capturing the namespaces: a name that is no path");
    for (const auto& path : page->paths) co_await keep_table_pages(source, path, answers);
  } while (next);
  co_return answers;
}

// "GET /path?query HTTP/1.1\r\n...": the target, and whether the client takes gzip.
std::pair<std::string, bool> read_head(std::string_view head) {
  // For "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
  // position 4.
  const auto first_space = head.find(' ');
  const auto second_space = head.find(' ', first_space + 1);
  std::string target(head.substr(first_space + 1, second_space - first_space - 1));
  // Header names ignore case, so the search runs on a lowered copy; the target above keeps its
  // case.
  std::string lower(head);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto encoding = lower.find("\r\naccept-encoding:");
  // The match begins with a line break, so the search for the end of the line starts 2 characters
  // later; otherwise it would find that same break and the line would be empty.
  const auto line = encoding == std::string::npos ? std::string()
                                                  : lower.substr(encoding, lower.find("\r\n", encoding + 2) - encoding);
  const bool gzip = line.find("gzip") != std::string::npos;
  return {std::move(target), gzip};
}

}  // namespace

CapturedAnswers capture_pod_lists(const kube::Client& source) {
  // Blocks the calling thread until the capture has run on the runtime; an exception thrown in it
  // comes out of get().
  return net::co_spawn(rt::io(), capture(source), net::use_future).get();
}

std::map<std::string, ReplayServer::Answer> ReplayServer::prepared(CapturedAnswers answers, bool compress) {
  std::map<std::string, Answer> out;
  for (auto& [target, body] : answers) {
    Answer answer{std::move(body), {}};
    // Compressed once here rather than per request. A body of exactly 131072 bytes still goes out
    // plain, marked by the empty gzip string.
    if (compress && answer.plain.size() > compress_above) answer.gzip = gzip(answer.plain, 1);
    out.emplace(target, std::move(answer));
  }
  return out;
}

// Members are built in the order they are declared, server_ last, so the handler finds the answers
// and the pause in place; the server is also destroyed before them.
ReplayServer::ReplayServer(CapturedAnswers answers, std::chrono::milliseconds page_pause, bool compress)
    : answers_(prepared(std::move(answers), compress)),
      page_pause_(page_pause),
      server_([this](HostileServer::Stream& stream) { return serve(stream); }) {}

net::awaitable<void> ReplayServer::serve(HostileServer::Stream& stream) const {
  static const std::string missing =
      R"({"kind":"Status","apiVersion":"v1","metadata":{},"status":"Failure","reason":"NotFound","code":404})";
  // One connection may carry many requests in turn. It ends on an empty head, a failed write or
  // after a watch.
  for (;;) {
    const std::string head = co_await read_request_head(stream);
    if (head.empty()) co_return;
    const auto [target, takes_gzip] = read_head(head);
    if (target.find("watch=true") != std::string::npos) {
      // Held open without events until the client goes.
      static constexpr std::string_view open =
          "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nTransfer-Encoding: chunked\r\n\r\n";
      if (auto [ec, n] = co_await net::async_write(stream, net::buffer(open), token); ec) co_return;
      // No chunk and no final chunk was sent, so the client sees a body still under way. This read
      // keeps the coroutine, and with it the connection, waiting.
      co_await read_request_head(stream);
      co_return;
    }
    const auto found = answers_.find(target);
    const bool known = found != answers_.end();
    const bool gzip = known && takes_gzip && !found->second.gzip.empty();
    // A reference, not a copy: it points into the map or at the static text, and both outlast the
    // write.
    const std::string& body = !known ? missing : gzip ? found->second.gzip : found->second.plain;
    // An unknown target is answered 404 without the pause.
    if (known) {
      net::steady_timer pause(stream.get_executor(), page_pause_);
      co_await pause.async_wait(token);
    }
    // The length counts the bytes that go out, so for a gzip answer it is the compressed size.
    const std::string header = std::string(known ? "HTTP/1.1 200 OK" : "HTTP/1.1 404 Not Found") +
                               "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                               (gzip ? "\r\nContent-Encoding: gzip" : "") + "\r\n\r\n";
    // Header and body go out in one write without being joined; the buffers point at strings that
    // must live until it completes.
    const std::array<net::const_buffer, 2> message{net::buffer(header), net::buffer(body)};
    if (auto [ec, n] = co_await net::async_write(stream, message, token); ec) co_return;
  }
}

ReplayServer::~ReplayServer() = default;

}  // namespace qm::test
