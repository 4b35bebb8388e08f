/*
 * Answers HTTPS requests from a map of paths that the test can change while the server runs. The
 * connection handler, on the server's thread, records the path and copies out the matching file
 * under the same mutex that put() and requested() take, then sends the answer and ends the
 * connection.
 */
#include "support/update_server.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace qm::test {
namespace net = boost::asio;

UpdateServer::UpdateServer() {
  // The handler holds the shared state rather than this, so its callable keeps the map and mutex
  // alive.
  server_ = std::make_unique<HostileServer>([state = state_](HostileServer::Stream& stream) -> net::awaitable<void> {
    constexpr auto token = net::as_tuple(net::use_awaitable);
    std::string head = co_await read_request_head(stream);
    if (head.empty()) co_return;
    auto first = head.find(' '), second = head.find(' ', first + 1);
    // "GET /a HTTP/1.1" has spaces at 3 and 6, giving "/a"; a query string stays part of the path
    // looked up.
    std::string path = head.substr(first + 1, second - first - 1);
    ServedFile file{.status = 404, .body = "not found"};
    {
      // The file is copied so that the lock is released before the first write suspends.
      std::lock_guard lock(state->mutex);
      state->requested.push_back(path);
      if (auto it = state->files.find(path); it != state->files.end()) file = it->second;
    }
    std::string answer = "HTTP/1.1 " + std::to_string(file.status) + " Answer\r\nConnection: close\r\n";
    if (file.length == ServedFile::Length::announced)
      answer += "Content-Length: " + std::to_string(file.body.size()) + "\r\n";
    if (file.length == ServedFile::Length::overstated)
      answer += "Content-Length: " + std::to_string(file.body.size() + 4096) + "\r\n";
    answer += "\r\n" + file.body;
    co_await net::async_write(stream, net::buffer(answer), token);
    if (file.length == ServedFile::Length::overstated) {
      // Closing the TCP socket beneath TLS leaves the client 4096 bytes short of the announced
      // length.
      stream.next_layer().close();  // cut off: no TLS close either
      co_return;
    }
    co_await stream.async_shutdown(token);
  });
}

void UpdateServer::put(const std::string& path, ServedFile file) {
  std::lock_guard lock(state_->mutex);
  state_->files[path] = std::move(file);
}

std::vector<std::string> UpdateServer::requested() {
  std::lock_guard lock(state_->mutex);
  return state_->requested;
}

}  // namespace qm::test
