/*
 * Maps the page's optional arguments to a log request and opens it as a stream.
 */
#include "sessions/log_request.hpp"

namespace qm::sessions {

LogOptions log_options(std::optional<std::string> container, std::optional<std::int64_t> tail_lines,
                       std::optional<bool> previous, std::optional<bool> timestamps) {
  LogOptions options;
  options.container = std::move(container);
  options.previous = previous.value_or(false);
  // Derived, not asked for: a previous instance has already ended, so there is nothing to follow.
  options.follow = !options.previous;
  options.tail_lines = tail_lines.value_or(1000);
  options.timestamps = timestamps.value_or(false);
  return options;
}

Result<kube::Request> log_request(std::string_view namespace_name, std::string_view pod, const LogOptions& options) {
  auto path = kube::pod_subresource_path(namespace_name, pod, "log");
  if (!path) return path.error();
  kube::Request request;
  request.path = std::move(*path);
  if (options.container) request.query.add("container", *options.container);
  if (options.follow) request.query.add("follow", "true");
  if (options.previous) request.query.add("previous", "true");
  // Sent every time, as the server would otherwise return the whole log; the flags are left out
  // when false, which is the server's default.
  request.query.add("tailLines", std::to_string(options.tail_lines));
  if (options.timestamps) request.query.add("timestamps", "true");
  request.open_ended = options.follow;
  request.streamed = "log";
  return request;
}

// The coroutine keeps references and views, and its body runs only once awaited, so the client,
// names and options must stay alive until it completes.
boost::asio::awaitable<Result<kube::BodyStream>> open_log(const kube::Client& client, std::string_view namespace_name,
                                                          std::string_view pod, const LogOptions& options) {
  auto request = log_request(namespace_name, pod, options);
  if (!request) co_return request.error();
  co_return co_await client.stream(std::move(*request));
}

}  // namespace qm::sessions
