#include "metrics/metrics_request.hpp"

#include <boost/url/parse.hpp>

#include <utility>

#include "kube/errors.hpp"
#include "kube/request.hpp"
#include "runtime/deadline.hpp"

namespace qm::metrics {

namespace net = boost::asio;
namespace json = boost::json;

namespace {

constexpr std::string_view api_root = "/apis/metrics.k8s.io/v1beta1";

// The metrics API is not served at all (404) or its server is down (503): the status the server's error carries.
bool metrics_api_absent(const AppError& error) {
  const StatusDetails* status = error.status_details();
  return status && (status->code == 404 || status->code == 503);
}

[[nodiscard]] net::awaitable<Result<std::string>> send(kube::Client client, kube::Request request) {
  co_return co_await client.request(std::move(request));
}

}  // namespace

std::string node_metrics_path() { return std::string(api_root) + "/nodes"; }

Result<std::string> pod_metrics_path(std::string_view namespace_name) {
  if (namespace_name.empty()) return std::string(api_root) + "/pods";
  auto checked = kube::checked_segment(namespace_name);
  if (!checked) return checked.error();
  return std::string(api_root) + "/namespaces/" + std::string(namespace_name) + "/pods";
}

Result<std::string> one_pod_metrics_path(std::string_view namespace_name, std::string_view pod) {
  for (std::string_view segment : {namespace_name, pod}) {
    if (auto checked = kube::checked_segment(segment); !checked) return checked.error();
  }
  return std::string(api_root) + "/namespaces/" + std::string(namespace_name) + "/pods/" + std::string(pod);
}

net::awaitable<Result<std::string>> request_within_deadline(const kube::Client& client, kube::Request request,
                                                            rt::Clock& clock) {
  std::string path = request.path;
  // Bounds the whole exchange: a server that accepts the request and then stalls mid-answer ends here too.
  auto answer = co_await rt::within_deadline(clock, request_deadline, send(client, std::move(request)));
  if (!answer) {
    co_return AppError::other("timed out after " + std::to_string(request_deadline.count()) + " s waiting for " + path);
  }
  co_return std::move(*answer);
}

net::awaitable<Result<std::optional<json::value>>> fetch_metrics_json(const kube::Client& client, std::string path,
                                                                      rt::Clock& clock) {
  // The URL parser alone says only "leftover"; the path it refused makes the text one a person can act on.
  if (auto target = boost::urls::parse_origin_form(path); !target) {
    co_return AppError::other("invalid request path \"" + path + "\": " + target.error().message());
  }
  kube::Request request;
  request.path = std::move(path);
  auto body = co_await request_within_deadline(client, std::move(request), clock);
  if (!body) {
    if (metrics_api_absent(body.error())) co_return std::nullopt;
    co_return body.error();
  }
  auto value = kube::answer_json(*body);
  if (!value) co_return value.error();
  co_return std::optional<json::value>(std::move(*value));
}

}  // namespace qm::metrics
